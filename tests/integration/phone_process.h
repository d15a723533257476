#pragma once

#include "app/ini_file.h"
#include "app/single_instance.h"
#include "tests/integration/engine_test_support.h"
#include "tests/unit/temp_settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace EngineTest {

// True when some UDP socket of this machine is bound to `port`. Reads the kernel's table and
// binds nothing, so the phone's own bind can never lose a race against the check.
inline bool UdpPortBound(int port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString wanted = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    table.readLine(); // the column titles
    while (!table.atEnd()) {
        // "  12: 0100007F:6D60 00000000:0000 07 ...": the local address is the second column.
        const QStringList columns = QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() > 1 && columns.at(1).endsWith(wanted))
            return true;
    }
    return false;
}

// The real phone as a process of its own: a copy of the built executable in a temporary folder,
// which makes it portable (halcyra.ini beside it), with private HOME and XDG folders and a
// sound server address that leads nowhere. It runs headless, on the offscreen platform, the way
// it runs without a display, so that no message box can wait for a click. Later starts of the
// same copy hand their command line to it, as a user's second start does.
class PhoneProcess
{
public:
    PhoneProcess()
    {
        EnsureApplication();
        m_ready = m_root.isValid() && QFile::copy(QStringLiteral(HALCYRA_PHONE_EXECUTABLE), executable());
        const QString runtime = path(QStringLiteral("run"));
        m_ready = m_ready && QDir().mkpath(runtime)
            && QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            m_environment.remove(QString::fromLatin1(name));
        m_environment.insert(QStringLiteral("HOME"), m_root.path());
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("PULSE_SERVER"),
                             QStringLiteral("unix:") + path(QStringLiteral("no-sound")));
        // The single-instance socket's path follows the runtime folder; the test looks for it too.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    ~PhoneProcess() { kill(); }

    PhoneProcess(const PhoneProcess &) = delete;
    PhoneProcess &operator=(const PhoneProcess &) = delete;

    // False when the folder or the copy of the executable could not be made.
    bool ready() const { return m_ready; }
    QString path(const QString &name) const { return m_root.filePath(name); }
    QString executable() const { return path(QStringLiteral("halcyra")); }
    QString iniPath() const { return path(QStringLiteral("halcyra.ini")); }

    // The settings file as the phone finds it at start: `text` is its INI text ("[Settings]",
    // key=value lines), written as UTF-16LE with a byte-order mark.
    bool writeSettings(const QString &text) { return WriteUtf16Ini(iniPath(), text); }

    // Starts the phone; true once it listens on its SIP UDP port and takes later starts' commands.
    bool start(int sipPort, int milliseconds = 20000)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_environment);
        m_process->setWorkingDirectory(m_root.path());
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // To a file, not a pipe: nobody has to read while the test waits.
        m_process->setStandardOutputFile(path(QStringLiteral("phone.log")), QIODevice::Append);
        m_process->start(executable(), {});
        if (!m_process->waitForStarted(5000))
            return false;
        const QString server = SingleInstance::serverPath(executable());
        const QDeadlineTimer deadline(milliseconds);
        while (!UdpPortBound(sipPort) || !QFileInfo::exists(server)) {
            if (deadline.hasExpired() || m_process->waitForFinished(20))
                return false;
        }
        return true;
    }

    bool running() const { return m_process && m_process->state() != QProcess::NotRunning; }
    // The running phone's process id; 0 when it does not run.
    qint64 pid() const { return running() ? m_process->processId() : 0; }

    // A second start of the copy with `arguments`, which hands them to the running phone; its exit
    // code, or -1 when it did not end in time.
    int command(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(m_environment);
        second.setWorkingDirectory(m_root.path());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setStandardOutputFile(path(QStringLiteral("second.log")), QIODevice::Append);
        second.start(executable(), arguments);
        if (!second.waitForFinished(15000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    // Ends the phone with "/exit" and waits until it has gone; its exit code, or -1 when it had
    // to be killed.
    int stop(int milliseconds = 10000)
    {
        if (!running())
            return m_process ? exitCode() : -1;
        command({QStringLiteral("/exit")});
        if (!m_process->waitForFinished(milliseconds)) {
            kill();
            return -1;
        }
        return exitCode();
    }

    void kill()
    {
        if (running()) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    // The settings file as the phone left it.
    IniFile settings() const
    {
        IniFile ini;
        ini.load(iniPath());
        return ini;
    }

    // What the phone itself printed, for failure messages: without liblinphone's timestamped
    // log lines and Qt's offscreen platform notes, which say nothing about the phone.
    QString output() const
    {
        QFile file(path(QStringLiteral("phone.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression noise(
            QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} |This plugin does not support)"));
        QStringList lines;
        for (const QString &line : QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'))) {
            if (!line.isEmpty() && !noise.match(line).hasMatch())
                lines << line;
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    int exitCode() const { return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1; }

    QTemporaryDir m_root;
    bool m_ready = false;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
};

} // namespace EngineTest
