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
class PrivateSoundServer
{
public:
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
        qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(m_folder.filePath(QStringLiteral("run"))));
        qputenv("PULSE_STATE_PATH", QFile::encodeName(m_folder.filePath(QStringLiteral("state"))));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
        m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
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
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(program, arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    static bool havePactl() { return !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty(); }

    ~PrivateSoundServer()
    {
        stop();
        qunsetenv("PULSE_SERVER");
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};
