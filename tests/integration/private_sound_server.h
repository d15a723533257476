#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private PulseAudio with two null sinks and two null sources, which the engine lists by their
// descriptions. libpulse in this process, and pactl started by it, find it through PULSE_SERVER.
// It can be stopped and started again on the same socket, as a restarted server would be.
// A server that is not the process's (exported false) leaves the environment alone: it is
// reached only by its address().
class PrivateSoundServer
{
public:
    explicit PrivateSoundServer(bool exported = true)
        : m_exported(exported)
    { }

    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !m_folder.isValid())
            return false;
        QFile script(m_folder.filePath(QStringLiteral("null.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                     "load-module module-null-sink sink_name=test_speaker "
                     "sink_properties=device.description=TestSpeaker\n"
                     "load-module module-null-sink sink_name=test_ringer "
                     "sink_properties=device.description=TestRinger\n"
                     "load-module module-null-source source_name=test_mic description=TestMic\n"
                     "load-module module-null-source source_name=other_mic description=OtherMic\n");
        script.close();

        const QString socket = m_folder.filePath(QStringLiteral("run/native"));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder.filePath(QStringLiteral("run")));
        m_environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder.filePath(QStringLiteral("state")));
        m_environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(address()));
        if (m_exported) {
            for (const char *name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_SERVER"})
                qputenv(name, m_environment.value(QString::fromLatin1(name)).toLocal8Bit());
        }
        m_process.setProcessEnvironment(m_environment);
        m_process.start(program,
                        {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                         QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--system=false"), QStringLiteral("--disallow-exit"),
                         QStringLiteral("--disable-shm=yes"),
                         QStringLiteral("--log-target=file:") + m_folder.filePath(QStringLiteral("pulse.log"))});
        for (int attempt = 0; attempt < 250 && m_process.state() != QProcess::NotRunning; ++attempt) {
            if (QFile::exists(socket))
                return true;
            m_process.waitForFinished(20);
        }
        return false;
    }

    // What PULSE_SERVER names for it.
    QByteArray address() const { return "unix:" + QFile::encodeName(m_folder.filePath(QStringLiteral("run/native"))); }

    // Ends the server; its socket goes with it.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
        QFile::remove(m_folder.filePath(QStringLiteral("run/native")));
    }

    // Runs pactl against this server (the arguments go to it as they are); true when it
    // succeeded.
    bool pactl(const QStringList &arguments)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        if (program.isEmpty())
            return false;
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    static bool havePactl() { return !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty(); }

    ~PrivateSoundServer()
    {
        stop();
        if (m_exported)
            qunsetenv("PULSE_SERVER");
    }

private:
    bool m_exported;
    QTemporaryDir m_folder;
    QProcess m_process;
    QProcessEnvironment m_environment;
};
