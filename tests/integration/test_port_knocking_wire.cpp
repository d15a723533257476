#include "app/translation.h"
#include "tests/integration/loopback_registrar.h"
#include "tests/integration/phone_harness.h"
#include "tests/integration/udp_listener.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Knock("knock\0", 6);

// A firewall's two knock ports and a registrar behind it, all on 127.0.0.1: the knocks go to
// the valid entries of portKnockerPorts only, and the system receives them before the first
// REGISTER (arrival times from the kernel, so the order is exact across the sockets).
TEST(PortKnockingWireTest, KnocksReachTheFirewallBeforeTheFirstRegister)
{
    struct Case
    {
        const char *name;
        QString knockerHost;
        bool knocks;
    };
    const Case cases[] = {
        {"a dotted address is knocked at once", u"127.0.0.1"_s, true},
        {"a name is looked up first", u"localhost"_s, true},
        {"without a knocker host the server's host", {}, true},
        // Refused by Qt before any name server is asked (a blank is not allowed in a name).
        {"a name that does not resolve skips knocking", u"no such host"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineTest::UdpListener first;
        EngineTest::UdpListener second;
        EngineTest::LoopbackRegistrar registrar;
        ASSERT_TRUE(first.bind(26400));
        ASSERT_TRUE(second.bind(first.port() + 1));
        ASSERT_TRUE(registrar.start(second.port() + 1));
        EngineTest::Phone phone(26440);
        phone.useAccount(EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(registrar.port())));
        phone.settings.portKnockerHost = c.knockerHost;
        phone.settings.portKnockerPorts = u"%1, 0, 70000, word, %2"_s.arg(first.port()).arg(second.port());

        ASSERT_TRUE(phone.start());
        // The account is added, and registers, with or without the knocks.
        ASSERT_TRUE(phone.waitForStatus(Translate(u"Online"_s)));
        first.drain();
        second.drain();

        const std::vector<EngineTest::UdpListener::Datagram> registers = registrar.registers();
        ASSERT_FALSE(registers.empty());
        const size_t knocks = c.knocks ? 1 : 0;
        for (const EngineTest::UdpListener *port : {&first, &second}) {
            SCOPED_TRACE(port->port());
            ASSERT_EQ(port->datagrams().size(), knocks);
            if (knocks == 0)
                continue;
            EXPECT_EQ(port->datagrams().front().data, Knock);
            EXPECT_GT(port->datagrams().front().receivedNs, 0);
            EXPECT_LT(port->datagrams().front().receivedNs, registers.front().receivedNs);
        }
        phone.control.switchAccount(1);
        EXPECT_TRUE(EngineTest::RunEventsUntil([&] { return registrar.unregistered(); }));
    }
}

} // namespace
