/*
 * Drives a LinphoneEngine through account registration against a scripted SIPp registrar on
 * 127.0.0.1. The fixture starts the engine in a fresh temporary folder and records every code
 * passed to onRegState2 in m_codes. Each test adds an account built by Account() and then calls
 * WaitForCodes, which iterates the engine until enough codes have arrived. With the right password
 * the account ends in a single 200 and reports nothing after its removal; with a wrong password it
 * ends in a single 403 Forbidden.
 */
#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString AuthUser = u"alice-auth"_s;
const QString Password = u"secret"_s;
// Not the default, so that the REGISTER shows it was taken from the account.
constexpr int RegisterExpires = 1234;

// A registrar that wants the phone's User-Agent, this expiry and these credentials.
EngineTest::SippPeer Registrar()
{
    // The scenario gets its values as -key name value pairs; expiry, user and password are the
    // same constants Account() puts into the account.
    return EngineTest::SippPeer(u"register_uas.xml"_s,
                                {u"-key"_s, u"agent"_s, u"Halcyra/3.19.31"_s, u"-key"_s, u"expires"_s,
                                 QString::number(RegisterExpires), u"-key"_s, u"user"_s, AuthUser, u"-key"_s,
                                 u"password"_s, Password});
}

class EngineRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        const int port = EngineTest::FreePorts(25320);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(m_engine.start(EngineTest::LoopbackConfig(m_data.path(), port)));
        Engine::Callbacks callbacks;
        // The comparison holds only for reports made after addAccount has returned and set
        // m_accountId; before that it is still 0.
        callbacks.onRegState2 = [this](int accountId, int code) {
            EXPECT_EQ(accountId, m_accountId);
            m_codes.push_back(code);
        };
        m_engine.setCallbacks(std::move(callbacks));
    }

    EngineAccountConfig Account(int registrarPort, const QString &password) const
    {
        EngineAccountConfig account;
        account.identity = u"\"Alice\" <sip:alice@sipp.test>"_s;
        account.registrar = u"sip:127.0.0.1:%1"_s.arg(registrarPort);
        account.transport = Transport::Udp;
        account.authUser = AuthUser;
        account.password = password;
        account.registerExpires = RegisterExpires;
        return account;
    }

    // True once at least `count` codes are recorded, false if 15000 ms of iterating pass first.
    bool WaitForCodes(size_t count)
    {
        return EngineTest::IterateUntil(
            {&m_engine}, [&] { return m_codes.size() >= count; }, 15000);
    }

    QTemporaryDir m_data;
    LinphoneEngine m_engine;
    int m_accountId = 0;
    std::vector<int> m_codes;
};

TEST_F(EngineRegistrationTest, RegistersAfterTheChallengeAndUnregistersOnRemoval)
{
    EngineTest::SippPeer registrar = Registrar();
    ASSERT_TRUE(registrar.start(25340)) << registrar.logs().toStdString();
    int status = -1;
    // A status of 0 is success; the id is then 0 or more.
    m_accountId = m_engine.addAccount(Account(registrar.port(), Password), true, &status);
    ASSERT_EQ(status, 0);
    ASSERT_GE(m_accountId, 0);
    // Read before any iteration, so the REGISTER has not been answered yet.
    EXPECT_EQ(m_engine.accountInfo(m_accountId).statusText, u"In Progress"_s);

    ASSERT_TRUE(WaitForCodes(1)) << registrar.logs().toStdString();
    // The challenge in between is not reported.
    EXPECT_EQ(m_codes, std::vector<int>{200});
    const AccountInfo info = m_engine.accountInfo(m_accountId);
    EXPECT_TRUE(info.hasRegistration);
    EXPECT_EQ(info.statusCode, 200);
    EXPECT_EQ(info.statusText, u"OK"_s);

    m_engine.removeAccount(m_accountId);
    EXPECT_FALSE(m_engine.accountInfo(m_accountId).valid);
    // waitForExit is given the engine, so the removal's traffic can still reach the scenario; exit
    // code 0 means the scenario ran to its end.
    EXPECT_EQ(registrar.waitForExit(m_engine, 15000), 0) << registrar.logs().toStdString();
    // A removed account reports nothing more.
    EXPECT_EQ(m_codes, std::vector<int>{200});
}

TEST_F(EngineRegistrationTest, WrongPasswordIsForbidden)
{
    EngineTest::SippPeer registrar = Registrar();
    ASSERT_TRUE(registrar.start(25360)) << registrar.logs().toStdString();
    int status = -1;
    m_accountId = m_engine.addAccount(Account(registrar.port(), u"not the password"_s), true, &status);
    ASSERT_EQ(status, 0);

    ASSERT_TRUE(WaitForCodes(1)) << registrar.logs().toStdString();
    // Only the final refusal is reported, not the challenge before it.
    EXPECT_EQ(m_codes, std::vector<int>{403});
    const AccountInfo info = m_engine.accountInfo(m_accountId);
    EXPECT_EQ(info.statusCode, 403);
    EXPECT_EQ(info.statusText, u"Forbidden"_s);
    EXPECT_EQ(registrar.waitForExit(m_engine, 15000), 0) << registrar.logs().toStdString();
    // Removed only after the scenario has exited, so no unregistration is part of its run.
    m_engine.removeAccount(m_accountId);
}

} // namespace
