#pragma once

#include "tests/integration/engine_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace EngineTest {

// A private Kamailio (registrar for sip.test, alice/alicepw ...) on 127.0.0.1, started and
// stopped by lib/kamailio.sh. Should the test die, the script's watcher stops the server.
class KamailioServer
{
public:
    KamailioServer() { EnsureApplication(); }
    ~KamailioServer() { stop(); }

    KamailioServer(const KamailioServer &) = delete;
    KamailioServer &operator=(const KamailioServer &) = delete;

    // Starts on a free port from `firstPort` on, with the configuration's optional defines
    // (AUTH_FAIL_403, DEBUG, ...). False, with the reason in error(), when it did not start.
    bool start(int firstPort, const QStringList &defines = {})
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KAMAILIO_PORT_FROM"), QString::number(firstPort));
        environment.insert(QStringLiteral("KAMAILIO_OWNER_PID"), QString::number(QCoreApplication::applicationPid()));
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("bash"),
                     QStringList{Script(), QStringLiteral("start"), m_work.path(), QStringLiteral("auto")} + defines);
        // The script bounds its own wait to about 10 s per attempt.
        if (!script.waitForFinished(60000)) {
            script.kill();
            script.waitForFinished(2000);
            m_error = QStringLiteral("kamailio.sh did not finish");
            return false;
        }
        m_started = true;
        if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(script.readAllStandardError());
            return false;
        }
        QFile portFile(m_work.filePath(QStringLiteral("port")));
        if (portFile.open(QIODevice::ReadOnly))
            m_port = portFile.readAll().trimmed().toInt();
        return m_port > 0;
    }

    void stop()
    {
        if (!m_started)
            return;
        m_started = false;
        QProcess::execute(QStringLiteral("bash"), {Script(), QStringLiteral("stop"), m_work.path()});
    }

    int port() const { return m_port; }
    QString error() const { return m_error; }

    // One line per request it received, among its other output.
    QString log() const
    {
        QFile file(m_work.filePath(QStringLiteral("kamailio.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static QString Script() { return QStringLiteral(HALCYRA_INTEGRATION_LIB "/kamailio.sh"); }

    QTemporaryDir m_work;
    bool m_started = false;
    int m_port = -1;
    QString m_error;
};

} // namespace EngineTest
