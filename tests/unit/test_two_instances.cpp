// The built phone started twice from the same place: the second start hands its command line to
// the first and ends. Runs the real executable with the offscreen platform and private folders;
// the engine binds its ports on this machine only.
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStartMilliseconds = 15000;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test_two_instances";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// The executable beside the test folders of the build.
QString BuiltPhone()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(u"../../halcyra"_s);
}

class TwoInstancesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        if (!QFileInfo::exists(BuiltPhone()))
            GTEST_SKIP() << "the halcyra executable is not built";
        ASSERT_TRUE(root.isValid());
        // A copy in a folder of its own runs in portable mode: its INI file stays there.
        phone = root.filePath(u"halcyra"_s);
        ASSERT_TRUE(QFile::copy(BuiltPhone(), phone));
        const QString runtime = root.filePath(u"run"_s);
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        environment.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
        environment.insert(u"HOME"_s, root.path());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    void TearDown() override
    {
        if (first && first->state() != QProcess::NotRunning) {
            first->kill();
            first->waitForFinished();
        }
    }

    // The first start, listening once its socket is there.
    bool startFirst()
    {
        first = std::make_unique<QProcess>();
        first->setProcessEnvironment(environment);
        first->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first->start(phone, {});
        if (!first->waitForStarted())
            return false;
        const QDeadlineTimer deadline(kStartMilliseconds);
        while (!QFileInfo::exists(SingleInstance::serverPath(phone))) {
            if (deadline.hasExpired() || first->state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // A later start with these arguments; its exit code, or -1 when it did not end in time.
    int runAgain(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(phone, arguments);
        if (!second.waitForFinished(kStartMilliseconds)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    bool firstEnds(int milliseconds) { return first->waitForFinished(milliseconds); }

    QTemporaryDir root;
    QString phone;
    QProcessEnvironment environment;
    std::unique_ptr<QProcess> first;
};

TEST_F(TwoInstancesTest, SecondStartHandsOverItsTextAndEnds)
{
    ASSERT_TRUE(startFirst());
    EXPECT_EQ(runAgain({u"5551234"_s}), 0);
    EXPECT_EQ(runAgain({u"/hidden"_s}), 0);
    EXPECT_EQ(runAgain({}), 0);
    EXPECT_FALSE(firstEnds(200));

    // The text arrives as it was given: an "/exit" in quotes, as a link handler passes it, is a
    // command text and not the close request, so it ends the first only if it got there. The
    // first takes commands once its engine runs.
    bool ended = false;
    for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
        runAgain({u"\"/exit\""_s});
        ended = firstEnds(3000);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(TwoInstancesTest, ExitEndsTheRunningInstance)
{
    ASSERT_TRUE(startFirst());
    EXPECT_EQ(runAgain({u"/exit"_s}), 0);
    ASSERT_TRUE(firstEnds(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(SingleInstance::serverPath(phone)));
}

TEST_F(TwoInstancesTest, CommandsForARunningInstanceStartNothing)
{
    for (const QString &command : {u"/exit"_s, u"/answer"_s, u"/hangupall"_s}) {
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(runAgain({command}), 0);
        EXPECT_FALSE(QFileInfo::exists(SingleInstance::serverPath(phone)));
    }
}

} // namespace
