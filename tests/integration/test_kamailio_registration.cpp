#include "app/translation.h"
#include "tests/integration/kamailio_server.h"
#include "tests/integration/phone_harness.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The phone registering at Kamailio, seen where the user sees it: the status line, and the
// account editor opening at the password field when the password is wrong.
TEST(KamailioRegistrationTest, StatusLineFollowsTheRegistration)
{
    struct Case
    {
        const char *name;
        QStringList defines;
        QString password;
        QString status;
        std::vector<int> editor;
    };
    const Case cases[] = {
        {"right password", {}, u"alicepw"_s, Translate(u"Online"_s), {}},
        {"wrong password answered 401", {}, u"not alicepw"_s, Translate(u"Incorrect Password"_s), {1}},
        {"wrong password answered 403",
         {u"AUTH_FAIL_403"_s},
         u"not alicepw"_s,
         Translate(u"Incorrect Password"_s),
         {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineTest::KamailioServer kamailio;
        ASSERT_TRUE(kamailio.start(25600, c.defines)) << kamailio.error().toStdString();
        EngineTest::Phone phone(25640);
        AccountConfig account = EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(kamailio.port()));
        account.password = c.password;
        phone.useAccount(account);
        int raised = 0;
        QObject::connect(&phone.control, &EngineControl::raiseWindowRequested, [&raised] { ++raised; });

        ASSERT_TRUE(phone.start());
        ASSERT_TRUE(phone.waitForStatus(c.status)) << phone.window.statusTexts.join(u" | "_s).toStdString() << "\n"
                                                   << kamailio.log().toStdString();
        // Posted right after the status text by the same update.
        EngineTest::RunEventsUntil([&] { return phone.window.editAccount.size() >= c.editor.size(); }, 2000);

        EXPECT_EQ(phone.window.statusTexts.constFirst(), Translate(u"Connecting"_s) + u"..."_s);
        EXPECT_EQ(phone.window.editAccount, c.editor);
        EXPECT_EQ(raised, c.editor.empty() ? 0 : 1);
        // It came from the phone's own UDP port.
        EXPECT_TRUE(kamailio.log().contains(
            u"req REGISTER sip:sip.test from 127.0.0.1:%1/udp"_s.arg(phone.engine().transportPort(Transport::Udp))))
            << kamailio.log().toStdString();
    }
}

} // namespace
