#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace TestBus {

// A bus daemon of the test's own for the whole program, so that nothing on the machine's buses
// is touched; with the application object the bus connections need.
class PrivateBus : public ::testing::Environment
{
public:
    static bool daemonInstalled() { return !daemonPath().isEmpty(); }
    static QString address() { return s_address; }

    void SetUp() override
    {
        m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
        if (!daemonInstalled())
            return;
        ASSERT_TRUE(m_folder.isValid());
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<busconfig><type>session</type><listen>unix:dir=" + m_folder.path().toUtf8()
                     + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>");
        config.close();
        m_daemon.start(daemonPath(),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) { }
        s_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        ASSERT_FALSE(s_address.isEmpty()) << "dbus-daemon printed no address";
    }

    void TearDown() override
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000))
                m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
        m_application.reset();
    }

private:
    static QString daemonPath() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

    static inline QString s_address;
    int m_argc = 1;
    char m_name[16] = "test";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
    QTemporaryDir m_folder;
    QProcess m_daemon;
};

} // namespace TestBus
