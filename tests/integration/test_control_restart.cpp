#include "app/translation.h"
#include "tests/integration/kamailio_server.h"
#include "tests/integration/phone_harness.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Saving the settings stops the engine and starts it again with the local account and the
// active account, which registers anew each time. Run under AddressSanitizer this also shows
// that no round leaves anything behind.
TEST(ControlRestartTest, RestartsTwentyTimesWithBothAccounts)
{
    EngineTest::KamailioServer kamailio;
    ASSERT_TRUE(kamailio.start(26500)) << kamailio.error().toStdString();
    EngineTest::Phone phone(26540);
    phone.settings.enableLocalAccount = true;
    phone.useAccount(EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(kamailio.port())));

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        phone.window.statusTexts.clear();
        ASSERT_TRUE(phone.start());
        EXPECT_GE(phone.control.localAccountId(), 0);
        EXPECT_GE(phone.control.mainAccountId(), 0);
        EXPECT_EQ(phone.engine().transportPort(Transport::Udp), phone.settings.sourcePort);
        ASSERT_TRUE(phone.waitForStatus(Translate(u"Online"_s)))
            << phone.window.statusTexts.join(u" | "_s).toStdString();
        phone.control.StopEngine();
        EXPECT_FALSE(phone.control.isRunning());
        EXPECT_EQ(phone.control.mainAccountId(), -1);
        EXPECT_EQ(phone.control.localAccountId(), -1);
    }
    // Every round registered and unregistered at the server.
    EXPECT_GE(kamailio.log().count(u"req REGISTER sip:sip.test"_s), 40) << kamailio.log().toStdString();
}

} // namespace
