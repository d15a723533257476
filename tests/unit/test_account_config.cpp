#include "sip/account_config.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

class FixedEngine : public EngineQuery
{
public:
    FixedEngine(bool tcp, bool tls)
        : m_tcp(tcp)
        , m_tls(tls)
    { }

    bool isRunning() const override { return true; }
    int mainAccountId() const override { return 0; }
    int localAccountId() const override { return 1; }
    bool hasTcpTransport() const override { return m_tcp; }
    bool hasTlsTransport() const override { return m_tls; }

private:
    bool m_tcp;
    bool m_tls;
};

// Every field, so that a case states only what it changes and any other change shows.
void ExpectSame(const EngineAccountConfig &actual, const EngineAccountConfig &expected)
{
    EXPECT_EQ(actual.identity, expected.identity);
    EXPECT_EQ(actual.registrar, expected.registrar);
    EXPECT_EQ(actual.proxies, expected.proxies);
    EXPECT_EQ(actual.transport, expected.transport);
    EXPECT_EQ(actual.authUser, expected.authUser);
    EXPECT_EQ(actual.password, expected.password);
    EXPECT_EQ(actual.registerExpires, expected.registerExpires);
    EXPECT_EQ(actual.keepAliveSeconds, expected.keepAliveSeconds);
    EXPECT_EQ(actual.rtpPort, expected.rtpPort);
    EXPECT_EQ(actual.rtpPortRange, expected.rtpPortRange);
    EXPECT_EQ(actual.sessionTimersDisabled, expected.sessionTimersDisabled);
    EXPECT_EQ(actual.srtp, expected.srtp);
    EXPECT_EQ(actual.publicAddress, expected.publicAddress);
    EXPECT_EQ(actual.ice, expected.ice);
    EXPECT_EQ(actual.allowRewrite, expected.allowRewrite);
    EXPECT_EQ(actual.publish, expected.publish);
    EXPECT_EQ(actual.messageWaiting, expected.messageWaiting);
    EXPECT_EQ(actual.videoCaptureDevice, expected.videoCaptureDevice);
    EXPECT_EQ(actual.lowerPriority, expected.lowerPriority);
}

TEST(AccountConfigTest, BuildsTheEngineAccountConfiguration)
{
    struct Case
    {
        const char *name;
        std::function<void(AccountConfig &, AppSettings &)> arrange;
        std::function<void(EngineAccountConfig &)> expect;
        AccountRole role = AccountRole::Active;
        bool tcp = true;
        bool tls = true;
        bool udp = true;
    };
    const Case cases[] = {
        {"defaults: bound to UDP", [](AccountConfig &, AppSettings &) {},
         [](EngineAccountConfig &e) { e.transport = Transport::Udp; }},
        {"no UDP transport: any transport", [](AccountConfig &, AppSettings &) {}, [](EngineAccountConfig &) {},
         AccountRole::Active, true, true, false},
        {"credentials: the authentication id first",
         [](AccountConfig &a, AppSettings &) {
             a.username = u"alice"_s;
             a.authID = u"alice-auth"_s;
             a.password = u"secret"_s;
         },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.authUser = u"alice-auth"_s;
             e.password = u"secret"_s;
         }},
        {"credentials: the user name without authentication id",
         [](AccountConfig &a, AppSettings &) { a.username = u"alice"_s; },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.authUser = u"alice"_s;
         }},
        {"two proxies in order, over TCP with the TCP parameter",
         [](AccountConfig &a, AppSettings &) {
             a.proxy = u" p1.example  p2.example:5070 "_s;
             a.transport = u"tcp"_s;
         },
         [](EngineAccountConfig &e) {
             e.proxies = {u"sip:p1.example;transport=tcp"_s, u"sip:p2.example:5070;transport=tcp"_s};
         }},
        {"TCP account without a TCP transport: no parameter, any transport",
         [](AccountConfig &a, AppSettings &) {
             a.proxy = u"p1"_s;
             a.transport = u"tcp"_s;
         },
         [](EngineAccountConfig &e) { e.proxies = {u"sip:p1"_s}; }, AccountRole::Active, false, true},
        {"TLS local account bound to TLS", [](AccountConfig &a, AppSettings &) { a.transport = u"tls"_s; },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Tls;
             e.lowerPriority = true;
         },
         AccountRole::Local},
        {"TCP local account bound to TCP", [](AccountConfig &a, AppSettings &) { a.transport = u"tcp"_s; },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Tcp;
             e.lowerPriority = true;
         },
         AccountRole::Local},
        {"TLS local account without TLS transport", [](AccountConfig &a, AppSettings &) { a.transport = u"tls"_s; },
         [](EngineAccountConfig &e) { e.lowerPriority = true; }, AccountRole::Local, true, false},
        {"UDP and TCP together: any transport", [](AccountConfig &a, AppSettings &) { a.transport.clear(); },
         [](EngineAccountConfig &) {}},
        {"SRTP optional", [](AccountConfig &a, AppSettings &) { a.SRTP = u"optional"_s; },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.srtp = 1;
         }},
        {"SRTP mandatory", [](AccountConfig &a, AppSettings &) { a.SRTP = u"mandatory"_s; },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.srtp = 2;
         }},
        {"SRTP spelled otherwise is off", [](AccountConfig &a, AppSettings &) { a.SRTP = u"Mandatory"_s; },
         [](EngineAccountConfig &e) { e.transport = Transport::Udp; }},
        {"public address without STUN", [](AccountConfig &a, AppSettings &) { a.publicAddr = u"203.0.113.5"_s; },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.publicAddress = u"203.0.113.5"_s;
         }},
        {"public address ignored while STUN is in use",
         [](AccountConfig &a, AppSettings &s) {
             a.publicAddr = u"203.0.113.5"_s;
             s.enableSTUN = true;
             s.STUN = u"stun.example"_s;
         },
         [](EngineAccountConfig &e) { e.transport = Transport::Udp; }},
        {"public address kept when STUN is enabled without servers",
         [](AccountConfig &a, AppSettings &s) {
             a.publicAddr = u"203.0.113.5"_s;
             s.enableSTUN = true;
         },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.publicAddress = u"203.0.113.5"_s;
         }},
        {"RTP port and range",
         [](AccountConfig &, AppSettings &s) {
             s.rtpPortMin = 4000;
             s.rtpPortMax = 5000;
         },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.rtpPort = 4000;
             e.rtpPortRange = 1000;
         }},
        {"RTP port without a larger highest port",
         [](AccountConfig &, AppSettings &s) {
             s.rtpPortMin = 4000;
             s.rtpPortMax = 3000;
         },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.rtpPort = 4000;
         }},
        {"highest RTP port alone does nothing", [](AccountConfig &, AppSettings &s) { s.rtpPortMax = 5000; },
         [](EngineAccountConfig &e) { e.transport = Transport::Udp; }},
        {"intervals, flags and message waiting",
         [](AccountConfig &a, AppSettings &) {
             a.registerRefresh = 120;
             a.keepAlive = 30;
             a.disableSessionTimer = true;
             a.ICE = true;
             a.allowRewrite = true;
             a.publish = true;
             a.voicemailNumber = u"*97"_s;
         },
         [](EngineAccountConfig &e) {
             e.transport = Transport::Udp;
             e.registerExpires = 120;
             e.keepAliveSeconds = 30;
             e.sessionTimersDisabled = true;
             e.ice = true;
             e.allowRewrite = true;
             e.publish = true;
             e.messageWaiting = true;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountConfig account;
        AppSettings settings;
        c.arrange(account, settings);
        EngineAccountConfig expected;
        c.expect(expected);
        const FixedEngine engine(c.tcp, c.tls);
        ExpectSame(ToEngineAccountConfig(account, c.role, settings, engine, c.udp), expected);
    }
}

TEST(AccountConfigTest, BuildsTheAccountIdentity)
{
    struct Case
    {
        const char *name;
        QString displayName;
        QString username;
        QString transport;
        QString identity;
    };
    const Case cases[] = {
        {"user at the domain", {}, u"alice"_s, u"udp"_s, u"<sip:alice@pbx.example>"_s},
        {"display name quoted", u"Alice Smith"_s, u"alice"_s, u"udp"_s, u"\"Alice Smith\" <sip:alice@pbx.example>"_s},
        {"transport parameter", {}, u"alice"_s, u"tcp"_s, u"<sip:alice@pbx.example;transport=tcp>"_s},
        {"a quote in the name is escaped", u"Al \"The\" Ice"_s, u"alice"_s, u"udp"_s,
         u"\"Al \\\"The\\\" Ice\" <sip:alice@pbx.example>"_s},
        {"a user name with its own host keeps it",
         {},
         u"alice@other.example"_s,
         u"udp"_s,
         u"<sip:alice@other.example>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.accountId = 1;
        settings.account.domain = u"pbx.example"_s;
        settings.account.displayName = c.displayName;
        settings.account.username = c.username;
        settings.account.transport = c.transport;
        EXPECT_EQ(AccountIdentity(settings, FixedEngine(true, true)), c.identity);
    }
}

TEST(AccountConfigTest, BuildsTheLocalAccountIdentity)
{
    struct Case
    {
        const char *name;
        QString displayName;
        QString username;
        QString domain;
        QString identity;
    };
    const Case cases[] = {
        {"user at the domain", {}, u"me"_s, u"10.0.0.2"_s, u"<sip:me@10.0.0.2>"_s},
        {"host only without user", {}, {}, u"10.0.0.2"_s, u"<sip:10.0.0.2>"_s},
        {"the engine's host without domain", {}, u"me"_s, {}, u"<sip:me@192.0.2.10>"_s},
        {"display name", u"Desk"_s, {}, {}, u"\"Desk\" <sip:192.0.2.10>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountConfig local;
        local.displayName = c.displayName;
        local.username = c.username;
        local.domain = c.domain;
        EXPECT_EQ(LocalAccountIdentity(local, u"192.0.2.10"_s), c.identity);
    }
}

TEST(AccountConfigTest, BuildsTheRegistrar)
{
    struct Case
    {
        const char *name;
        QString server;
        QString transport;
        bool tls;
        QString registrar;
    };
    const Case cases[] = {
        {"no server: no registration", {}, u"udp"_s, true, {}},
        {"server with its port", u"pbx.example:5080"_s, u"udp"_s, true, u"sip:pbx.example:5080"_s},
        {"TLS parameter", u"pbx.example"_s, u"tls"_s, true, u"sip:pbx.example;transport=tls"_s},
        {"TLS without a TLS transport", u"pbx.example"_s, u"tls"_s, false, u"sip:pbx.example"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountConfig account;
        account.server = c.server;
        account.transport = c.transport;
        EXPECT_EQ(Registrar(account, FixedEngine(true, c.tls)), c.registrar);
    }
}

TEST(AccountConfigTest, BuildsTheWindowTitle)
{
    struct Case
    {
        const char *name;
        QString label, displayName, username;
        QString title;
    };
    const Case cases[] = {
        {"all empty", {}, {}, {}, u"Halcyra"_s},
        {"label first", u"Work"_s, u"Alice"_s, u"alice"_s, u"Halcyra - Work"_s},
        {"display name next", {}, u"Alice"_s, u"alice"_s, u"Halcyra - Alice"_s},
        {"user name last", {}, {}, u"alice"_s, u"Halcyra - alice"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountConfig account;
        account.label = c.label;
        account.displayName = c.displayName;
        account.username = c.username;
        EXPECT_EQ(WindowTitle(account), c.title);
    }
}

} // namespace
