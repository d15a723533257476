#pragma once

#include "sip/engine.h"
#include "tests/integration/engine_test_support.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

namespace EngineTest {

// sipp playing a scenario as a child process on 127.0.0.1; its exit code tells whether every
// check of the scenario passed (0), a check failed (1) or it timed out (255).
class SippPeer
{
public:
    // `arguments` are added to sipp's own, e.g. the remote address and call counts of a caller;
    // "{port}" in them stands for the SIP port sipp gets.
    explicit SippPeer(const QString &scenario, QStringList arguments = {})
        : m_scenario(scenario)
        , m_arguments(std::move(arguments))
    {
        EnsureApplication();
    }

    ~SippPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Starts sipp on a free port from `firstPort` on; false when it never listened.
    bool start(int firstPort)
    {
        for (int port = firstPort; port < firstPort + 40; port += 4) {
            port = EngineTest::FreePorts(port, 4);
            if (port < 0)
                return false;
            if (startOn(port))
                return true;
        }
        return false;
    }

    // Listens on TCP instead of UDP (before start()).
    void useTcp() { m_transport = QStringLiteral("t1"); }

    int port() const { return m_port; }

    bool hasExited() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(0); }
    // sipp's exit code once it has ended normally; -1 before or after a crash.
    int exitCode() { return hasExited() && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }

    // Every message sipp sent and received so far.
    QString messages() const { return ReadText(m_logs.filePath(QStringLiteral("messages.log"))); }

    // Waits while iterating the engine; the exit code, or -1 when sipp did not end in time.
    int waitForExit(Engine &engine, int milliseconds)
    {
        EngineTest::IterateUntil(
            {&engine}, [this] { return hasExited(); }, milliseconds);
        return exitCode();
    }

    // Waits while the event loop runs (an engine control drives its engine from it).
    int waitForExit(int milliseconds)
    {
        EngineTest::RunEventsUntil([this] { return hasExited(); }, milliseconds);
        return exitCode();
    }

    // What sipp printed and logged, for the failure message.
    QString logs()
    {
        QString text = QString::fromLocal8Bit(m_process.readAll());
        for (const QString &name :
             {QStringLiteral("errors.log"), QStringLiteral("actions.log"), QStringLiteral("messages.log")})
            text += QStringLiteral("--- %1\n%2\n").arg(name, ReadText(m_logs.filePath(name)));
        return text;
    }

private:
    static QString ReadText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool startOn(int port)
    {
        m_port = port;
        QStringList arguments = {QStringLiteral("-sf"),
                                 QStringLiteral(HALCYRA_SIPP_DIR) + u'/' + m_scenario,
                                 QStringLiteral("-i"),
                                 QStringLiteral("127.0.0.1"),
                                 QStringLiteral("-p"),
                                 QString::number(port),
                                 QStringLiteral("-t"),
                                 m_transport,
                                 QStringLiteral("-mp"),
                                 QString::number(port + 2),
                                 QStringLiteral("-cp"),
                                 QString::number(port + 1),
                                 QStringLiteral("-m"),
                                 QStringLiteral("1"),
                                 QStringLiteral("-nostdin"),
                                 QStringLiteral("-timeout"),
                                 QStringLiteral("25s"),
                                 QStringLiteral("-timeout_error"),
                                 QStringLiteral("-trace_err"),
                                 QStringLiteral("-error_file"),
                                 m_logs.filePath(QStringLiteral("errors.log")),
                                 QStringLiteral("-trace_logs"),
                                 QStringLiteral("-log_file"),
                                 m_logs.filePath(QStringLiteral("actions.log")),
                                 QStringLiteral("-trace_msg"),
                                 QStringLiteral("-message_file"),
                                 m_logs.filePath(QStringLiteral("messages.log"))};
        for (QString argument : m_arguments)
            arguments << argument.replace(QStringLiteral("{port}"), QString::number(port));
        m_process.setWorkingDirectory(m_logs.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(HALCYRA_SIPP_PROGRAM), arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        // Listening once its UDP port is taken; an early exit means the port was busy.
        for (int attempt = 0; attempt < 250; ++attempt) {
            if (m_process.waitForFinished(20))
                return false;
            if (!EngineTest::PortIsFree(port))
                return true;
        }
        return false;
    }

    QString m_scenario;
    QStringList m_arguments;
    QString m_transport = QStringLiteral("u1");
    QTemporaryDir m_logs;
    QProcess m_process;
    int m_port = -1;
};

} // namespace EngineTest
