#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"
#include "tests/unit/qt_printers.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The files written under `folder`; the links to the system's mediastreamer plugins (the
// engine's own plugin folder) are no data.
QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Saving the settings stops the engine and starts a fresh one, with calls and accounts.
TEST(EngineRestartTest, StartsAndStopsTwentyTimesOnTheSamePorts)
{
    const QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const int port = EngineTest::FreePorts(25100, 2);
    ASSERT_GT(port, 0);
    EngineConfig config = EngineTest::LoopbackConfig(data.path(), port);
    config.tcpPort = port + 1;

    LinphoneEngine engine;
    int registrations = 0;
    Engine::Callbacks callbacks;
    callbacks.onRegState2 = [&registrations](int, int) { ++registrations; };
    engine.setCallbacks(std::move(callbacks));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(engine.start(config));
        ASSERT_TRUE(engine.isRunning());
        // The previous core closed its sockets: the fixed ports are free again.
        EXPECT_EQ(engine.transportPort(Transport::Udp), port);
        EXPECT_EQ(engine.transportPort(Transport::Tcp), port + 1);
        EXPECT_EQ(engine.transportPort(Transport::Tls), -1);

        EngineAccountConfig local;
        local.identity = u"<sip:alice@127.0.0.1>"_s;
        local.lowerPriority = true;
        int status = -1;
        const int accountId = engine.addAccount(local, true, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(accountId, 0);
        EXPECT_TRUE(engine.accountInfo(accountId).valid);
        EngineTest::IterateUntil(
            {&engine}, [] { return false; }, 60);
        engine.stop();
        EXPECT_FALSE(engine.isRunning());
        EXPECT_EQ(engine.transportPort(Transport::Udp), -1);
        EXPECT_FALSE(engine.accountInfo(accountId).valid);
    }
    EXPECT_EQ(registrations, 0);
    // No chat, call-log or ZRTP database, no configuration file.
    EXPECT_EQ(FilesUnder(data.path()), QStringList());
}

TEST(EngineRestartTest, StopWithoutStartAndTwiceIsHarmless)
{
    LinphoneEngine engine;
    engine.stop();
    engine.iterate();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.transportPort(Transport::Udp), -1);
    EXPECT_TRUE(engine.soundDevices().empty());
    EXPECT_TRUE(engine.audioCodecs().empty());
    EXPECT_TRUE(engine.publishedHost().isEmpty());
    int status = 0;
    EXPECT_EQ(engine.addAccount({}, false, &status), -1);
    EXPECT_NE(status, 0);
    engine.removeAccount(0);
    engine.stop();
}

TEST(EngineRestartTest, StartingARunningEngineStartsAFreshOne)
{
    const QTemporaryDir data;
    const int port = EngineTest::FreePorts(25150);
    ASSERT_GT(port, 0);
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(EngineTest::LoopbackConfig(data.path(), port)));
    EngineAccountConfig local;
    local.identity = u"<sip:alice@127.0.0.1>"_s;
    ASSERT_EQ(engine.addAccount(local, true, nullptr), 0);
    ASSERT_TRUE(engine.start(EngineTest::LoopbackConfig(data.path(), port)));
    EXPECT_EQ(engine.transportPort(Transport::Udp), port);
    // The accounts went with the old engine.
    EXPECT_FALSE(engine.accountInfo(0).valid);
}

// liblinphone may only be used from one thread: the adapter refuses any other.
TEST(EngineRestartDeathTest, RefusesCallsFromAnotherThread)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "assertions are compiled out in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LinphoneEngine engine;
    EXPECT_DEATH(std::thread([&engine] { engine.iterate(); }).join(), "outside the thread that created it");
#endif
}

} // namespace
