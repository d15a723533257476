#include "sip/destination.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMainAccount = 0;
constexpr int kLocalAccount = 1;

enum class Accounts { Both, MainOnly, LocalOnly, Neither, EngineStopped };

class FixedEngine : public EngineQuery
{
public:
    explicit FixedEngine(Accounts accounts, bool tcp = false, bool tls = false)
        : m_accounts(accounts)
        , m_tcp(tcp)
        , m_tls(tls)
    { }

    bool isRunning() const override { return m_accounts != Accounts::EngineStopped; }
    int mainAccountId() const override
    {
        const bool valid = m_accounts == Accounts::Both || m_accounts == Accounts::MainOnly;
        return valid ? kMainAccount : -1;
    }
    int localAccountId() const override
    {
        const bool valid = m_accounts == Accounts::Both || m_accounts == Accounts::LocalOnly;
        return valid ? kLocalAccount : -1;
    }
    bool hasTcpTransport() const override { return m_tcp; }
    bool hasTlsTransport() const override { return m_tls; }

private:
    Accounts m_accounts;
    bool m_tcp;
    bool m_tls;
};

AppSettings Settings(const QString &prefix = {}, const QString &plan = {})
{
    AppSettings settings;
    settings.accountId = 1;
    settings.account.domain = u"pbx.example"_s;
    settings.account.dialingPrefix = prefix;
    settings.account.dialPlan = plan;
    return settings;
}

TEST(DestinationTest, PreparesDialedText)
{
    struct Case
    {
        const char *name;
        QString dialed;
        bool takeAsIs;
        QString prefix;
        QString plan;
        Accounts accounts;
        QString uri;
        QString pendingDtmf;
    };
    const Case cases[] = {
        {"separators removed, plus replaced by the prefix",
         u"+49 (30) 123-45"_s,
         false,
         u"0"_s,
         {},
         Accounts::Both,
         u"<sip:0493012345@pbx.example>"_s,
         {}},
        {"three digits get no prefix", u"112"_s, false, u"0"_s, {}, Accounts::Both, u"<sip:112@pbx.example>"_s, {}},
        {"four digits get the prefix", u"1234"_s, false, u"9"_s, {}, Accounts::Both, u"<sip:91234@pbx.example>"_s, {}},
        {"the plus counts toward four", u"+112"_s, false, u"0"_s, {}, Accounts::Both, u"<sip:0112@pbx.example>"_s, {}},
        {"name: no prefix, but the dial plan",
         u"alice"_s,
         false,
         u"0"_s,
         u"<a:b>x."_s,
         Accounts::Both,
         u"<sip:blice@pbx.example>"_s,
         {}},
        {"prefix, then the dial plan",
         u"030 1234"_s,
         false,
         u"9"_s,
         u"<90:+49>x."_s,
         Accounts::Both,
         u"<sip:+49301234@pbx.example>"_s,
         {}},
        {"dial plan refuses the number", u"12"_s, false, {}, u"xxx"_s, Accounts::Both, u"<sip:@pbx.example>"_s, {}},
        {"pending DTMF", u"1234,5,67"_s, false, {}, {}, Accounts::Both, u"<sip:1234@pbx.example>"_s, u",5,67"_s},
        {"comma first", u",123"_s, false, {}, {}, Accounts::Both, u"<sip:,123@pbx.example>"_s, {}},
        {"comma last", u"123,"_s, false, {}, {}, Accounts::Both, u"<sip:123,@pbx.example>"_s, {}},
        {"full address untouched", u"Bob <sip:b@h>"_s, false, u"0"_s, u"xxx"_s, Accounts::Both, u"Bob <sip:b@h>"_s, {}},
        {"IPv4 through the local account",
         u"192.168.1.20"_s,
         false,
         u"0"_s,
         u"xxx"_s,
         Accounts::Both,
         u"<sip:192.168.1.20>"_s,
         {}},
        {"IPv4 with a port",
         u"192.168.1.20:5070"_s,
         false,
         u"0"_s,
         u"xxx"_s,
         Accounts::Both,
         u"<sip:192.168.1.20:5070>"_s,
         {}},
        {"leading zero makes no IPv4 address",
         u"192.168.1.020"_s,
         false,
         u"0"_s,
         {},
         Accounts::Both,
         u"<sip:01921681020@pbx.example>"_s,
         {}},
        {"localhost in any case",
         u"alice@LocalHost"_s,
         false,
         {},
         u"xxx"_s,
         Accounts::Both,
         u"<sip:alice@LocalHost>"_s,
         {}},
        // Through the main account a dotted address is only digits and separators.
        {"IPv4 without a local account",
         u"192.168.1.20"_s,
         false,
         {},
         {},
         Accounts::MainOnly,
         u"<sip:192168120@pbx.example>"_s,
         {}},
        {"only the local account", u"1234"_s, false, u"0"_s, u"xxx"_s, Accounts::LocalOnly, u"<sip:1234>"_s, {}},
        {"engine stopped still prepares",
         u"1234"_s,
         false,
         u"0"_s,
         {},
         Accounts::EngineStopped,
         u"<sip:01234@pbx.example>"_s,
         {}},
        {"upper-case scheme kept", u"SIP:200"_s, false, u"0"_s, {}, Accounts::Both, u"<SIP:200@pbx.example>"_s, {}},
        {"taken as is", u"+49 30"_s, true, u"0"_s, u"xxx"_s, Accounts::Both, u"<sip:+49 30@pbx.example>"_s, {}},
        {"taken as is, DTMF still split",
         u"200,1"_s,
         true,
         {},
         {},
         Accounts::Both,
         u"<sip:200@pbx.example>"_s,
         u",1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedDestination prepared
            = PrepareDestination(c.dialed, c.takeAsIs, Settings(c.prefix, c.plan), FixedEngine(c.accounts));
        EXPECT_EQ(prepared.uri, c.uri);
        EXPECT_EQ(prepared.pendingDtmf, c.pendingDtmf);
    }
}

TEST(DestinationTest, CallUriCarriesNoTransport)
{
    AppSettings settings = Settings();
    settings.account.transport = u"tcp"_s;
    const PreparedDestination prepared
        = PrepareDestination(u"200"_s, false, settings, FixedEngine(Accounts::Both, true, true));
    EXPECT_EQ(prepared.uri, u"<sip:200@pbx.example>"_s);
}

TEST(DestinationTest, ResolvesTheAccount)
{
    struct Case
    {
        const char *name;
        QString text;
        Accounts accounts;
        QString domain;
        bool ok;
        int account;
        QByteArray uri;
    };
    const QString domain = u"pbx.example"_s;
    const Case cases[] = {
        {"engine stopped", u"200"_s, Accounts::EngineStopped, domain, false, -1, {}},
        {"no valid account", u"200"_s, Accounts::Neither, domain, false, -1, {}},
        {"number through the main account", u"200"_s, Accounts::Both, domain, true, kMainAccount,
         "<sip:200@pbx.example>"},
        {"IPv4 through the local account", u"192.168.1.20"_s, Accounts::Both, domain, true, kLocalAccount,
         "<sip:192.168.1.20>"},
        {"IPv4 and port in a URI", u"sip:bob@127.0.0.1:5070"_s, Accounts::Both, domain, true, kLocalAccount,
         "<sip:bob@127.0.0.1:5070>"},
        {"localhost in upper case", u"bob@LOCALHOST"_s, Accounts::Both, domain, true, kLocalAccount,
         "<sip:bob@LOCALHOST>"},
        {"a host name", u"bob@localhost.example"_s, Accounts::Both, domain, true, kMainAccount,
         "<sip:bob@localhost.example>"},
        {"leading zero", u"bob@192.168.1.020"_s, Accounts::Both, domain, true, kMainAccount, "<sip:bob@192.168.1.020>"},
        {"the account's own domain", u"bob@10.0.0.1"_s, Accounts::Both, u"10.0.0.1"_s, true, kMainAccount,
         "<sip:bob@10.0.0.1>"},
        {"the domain in another case", u"bob@localhost"_s, Accounts::Both, u"LocalHost"_s, true, kMainAccount,
         "<sip:bob@localhost>"},
        {"only the main account", u"192.168.1.20"_s, Accounts::MainOnly, domain, true, kMainAccount,
         "<sip:192.168.1.20@pbx.example>"},
        {"only the local account", u"200"_s, Accounts::LocalOnly, domain, true, kLocalAccount, "<sip:200>"},
        {"UTF-8 for the engine", u"j\u00f6rg"_s, Accounts::Both, domain, true, kMainAccount,
         "<sip:j\xc3\xb6rg@pbx.example>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings = Settings();
        settings.account.domain = c.domain;
        const ResolvedDestination resolved = ResolveDestination(c.text, settings, FixedEngine(c.accounts));
        EXPECT_EQ(resolved.ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(resolved.accountId, c.account);
        EXPECT_EQ(resolved.uri, c.uri);
    }
}

TEST(DestinationTest, ResolvedUriCarriesTheTransport)
{
    AppSettings settings = Settings();
    settings.account.transport = u"tcp"_s;
    settings.localAccount.transport = u"tls"_s;
    const FixedEngine engine(Accounts::Both, true, true);
    EXPECT_EQ(ResolveDestination(u"200"_s, settings, engine).uri, "<sip:200@pbx.example;transport=tcp>");
    EXPECT_EQ(ResolveDestination(u"10.1.1.1"_s, settings, engine).uri, "<sip:10.1.1.1;transport=tls>");
}

TEST(DestinationTest, BuildsUris)
{
    struct Case
    {
        const char *name;
        QString text;
        bool viaLocal;
        QString domainOverride;
        bool omitTransport;
        int accountId;
        QString domain;
        QString localDomain;
        QString expected;
    };
    const QString domain = u"pbx.example"_s;
    const Case cases[] = {
        {"number", u"200"_s, false, {}, true, 1, domain, {}, u"<sip:200@pbx.example>"_s},
        {"display name and transport",
         u"Bob <sip:bob@h>"_s,
         false,
         {},
         false,
         1,
         domain,
         {},
         u"Bob <sip:bob@h;transport=tcp>"_s},
        {"transport omitted", u"Bob <sip:bob@h>"_s, false, {}, true, 1, domain, {}, u"Bob <sip:bob@h>"_s},
        {"transport before the closing bracket",
         u"200"_s,
         false,
         {},
         false,
         1,
         domain,
         {},
         u"<sip:200@pbx.example;transport=tcp>"_s},
        {"scheme in upper case", u"SIP:200"_s, false, {}, true, 1, domain, {}, u"<SIP:200@pbx.example>"_s},
        {"domain override", u"200"_s, false, u"other.example"_s, true, 1, domain, {}, u"<sip:200@other.example>"_s},
        {"no account configured", u"200"_s, false, u"other.example"_s, true, 0, domain, {}, u"<sip:200>"_s},
        {"account without domain", u"200"_s, false, {}, true, 1, {}, {}, u"<sip:200>"_s},
        {"local account without domain", u"200"_s, true, {}, false, 1, domain, {}, u"<sip:200;transport=tls>"_s},
        {"local account domain", u"200"_s, true, {}, true, 1, domain, u"lan.example"_s, u"<sip:200@lan.example>"_s},
        {"at sign present", u"a@b"_s, false, {}, true, 1, domain, {}, u"<sip:a@b>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings = Settings();
        settings.accountId = c.accountId;
        settings.account.domain = c.domain;
        settings.account.transport = u"tcp"_s;
        settings.localAccount.domain = c.localDomain;
        settings.localAccount.transport = u"tls"_s;
        const FixedEngine engine(Accounts::Both, true, true);
        EXPECT_EQ(BuildSipUri(c.text, c.viaLocal, c.domainOverride, c.omitTransport, settings, engine), c.expected);
    }
}

TEST(DestinationTest, AddsATransportTheEngineHas)
{
    struct Case
    {
        const char *name;
        QString transport;
        bool tcp;
        bool tls;
        QString expected;
    };
    const Case cases[] = {
        {"udp", u"udp"_s, true, true, {}},          {"tcp", u"tcp"_s, true, false, u";transport=tcp"_s},
        {"tcp missing", u"tcp"_s, false, true, {}}, {"tls", u"tls"_s, false, true, u";transport=tls"_s},
        {"tls missing", u"tls"_s, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountConfig account;
        account.transport = c.transport;
        EXPECT_EQ(TransportParameter(account, FixedEngine(Accounts::Both, c.tcp, c.tls)), c.expected);
    }
}

TEST(DestinationTest, RecognisesLocalAccountHosts)
{
    struct Case
    {
        QString host;
        bool expected;
    };
    const Case cases[] = {
        {u"localhost"_s, true},
        {u"LocalHost:5060"_s, true},
        {u"127.0.0.1"_s, true},
        {u"192.168.1.20"_s, true},
        {u"192.168.1.20:5070"_s, true},
        {u"192.168.1.020"_s, false},
        {u"0.0.0.0"_s, false},
        {u"255.255.255.255"_s, false},
        {u"1.2.3"_s, false},
        {u"1.2.3.4.5"_s, false},
        {u"256.1.1.1"_s, false},
        {u"0x7f.0.0.1"_s, false},
        {u" 1.2.3.4"_s, false},
        {u"[::1]:5060"_s, false},
        {u"example.com"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(IsLocalAccountHost(c.host), c.expected);
    }
}

} // namespace
