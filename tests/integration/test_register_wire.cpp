#include "app/translation.h"
#include "tests/integration/loopback_registrar.h"
#include "tests/integration/phone_harness.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString Online = Translate(u"Online"_s);

QStringList Keys(std::initializer_list<std::pair<QString, QString>> keys)
{
    QStringList arguments;
    for (const auto &[name, value] : keys)
        arguments << u"-key"_s << name << value;
    return arguments;
}

// What the REGISTER carries, checked by a sipp registrar with digest authentication: the
// phone's User-Agent, the expiry from registerRefresh, and the un-REGISTER (expiry 0) when the
// account goes, however it goes.
TEST(RegisterWireTest, CarriesUserAgentAndExpiryAndUnregistersWhenTheAccountGoes)
{
    struct Case
    {
        const char *name;
        std::function<void(EngineControl &)> removal;
    };
    const Case cases[] = {
        {"switched off in the menu", [](EngineControl &control) { control.switchAccount(1); }},
        {"engine stopped by saving the settings", [](EngineControl &control) { control.StopEngine(); }},
        {"removed before the editor saves", [](EngineControl &control) { control.RemoveAccount(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineTest::SippPeer registrar(u"uas_register_check.xml"_s,
                                       Keys({{u"ua"_s, u"Halcyra/3.19.31"_s},
                                             {u"expires"_s, u"1234"_s},
                                             {u"user"_s, u"alice"_s},
                                             {u"password"_s, u"alicepw"_s},
                                             {u"reply"_s, u"200"_s}}));
        ASSERT_TRUE(registrar.start(25700)) << registrar.logs().toStdString();
        EngineTest::Phone phone(25740);
        AccountConfig account = EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(registrar.port()));
        account.registerRefresh = 1234;
        phone.useAccount(account);

        ASSERT_TRUE(phone.start());
        ASSERT_TRUE(phone.waitForStatus(Online)) << registrar.logs().toStdString();
        c.removal(phone.control);
        EXPECT_EQ(phone.control.mainAccountId(), -1);
        EXPECT_EQ(registrar.waitForExit(15000), 0) << registrar.logs().toStdString();
    }
}

// The account's transport: the REGISTER goes over it and says so in its Via.
TEST(RegisterWireTest, TravelsOverTheAccountsTransport)
{
    struct Case
    {
        const char *name;
        QString transport;
        bool tcp;
        QString requestUri;
        QString via;
    };
    // liblinphone addresses the REGISTER to the identity's domain, with the identity's
    // transport parameter, and sends it to the server.
    const Case cases[] = {
        {"udp", u"udp"_s, false, u"sip:sip.test"_s, u"UDP"_s},
        {"tcp", u"tcp"_s, true, u"sip:sip.test;transport=tcp"_s, u"TCP"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No Route header on a REGISTER: the outbound proxies show on the other requests.
        EngineTest::SippPeer registrar(
            u"uas_register_route.xml"_s,
            Keys({{u"ruri"_s, c.requestUri}, {u"route"_s, u"none"_s}, {u"via_transport"_s, c.via}}));
        if (c.tcp)
            registrar.useTcp();
        ASSERT_TRUE(registrar.start(25760)) << registrar.logs().toStdString();
        EngineTest::Phone phone(25800);
        AccountConfig account = EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(registrar.port()));
        account.transport = c.transport;
        phone.useAccount(account);

        ASSERT_TRUE(phone.start());
        ASSERT_TRUE(phone.waitForStatus(Online)) << registrar.logs().toStdString();
        phone.control.switchAccount(1);
        EXPECT_EQ(registrar.waitForExit(15000), 0) << registrar.logs().toStdString();
    }
}

// liblinphone reads the keep-alive period only when the engine is made: the active account's
// keepAlive reaches it through the engine start, as CRLFCRLF datagrams to the registrar.
// (sipp drops those without a trace, hence the registrar of the test's own.)
TEST(RegisterWireTest, SendsKeepAlivesToTheRegistrar)
{
    EngineTest::LoopbackRegistrar registrar;
    ASSERT_TRUE(registrar.start(25820));
    EngineTest::Phone phone(25860);
    AccountConfig account = EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(registrar.port()));
    account.keepAlive = 2;
    phone.useAccount(account);

    ASSERT_TRUE(phone.start());
    ASSERT_TRUE(phone.waitForStatus(Online));
    ASSERT_TRUE(EngineTest::RunEventsUntil([&] { return registrar.keepAlives().size() >= 3; }, 15000));
    const std::vector<EngineTest::UdpListener::Datagram> keepAlives = registrar.keepAlives();
    // Every 2 s, give or take a loaded machine; the engine's default is 30 s.
    for (size_t i = 1; i < keepAlives.size(); ++i) {
        SCOPED_TRACE(i);
        const double seconds = double(keepAlives[i].receivedNs - keepAlives[i - 1].receivedNs) / 1e9;
        EXPECT_GE(seconds, 1.5);
        EXPECT_LE(seconds, 4.0);
    }
    // From the socket that registered, so that they keep its binding open.
    const sockaddr_in registered = registrar.registers().front().from;
    EXPECT_EQ(keepAlives.front().from.sin_port, registered.sin_port);
    phone.control.switchAccount(1);
    EXPECT_TRUE(EngineTest::RunEventsUntil([&] { return registrar.unregistered(); }, 15000));
}

} // namespace
