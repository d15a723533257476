#pragma once

#include "app/single_instance.h"

#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <grp.h>
#include <list>
#include <sys/resource.h>
#include <unistd.h>

inline constexpr uid_t kNobody = 65534;
inline constexpr int kWaitMilliseconds = 10000;

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test_single_instance_processes";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

inline void BecomeUser(uid_t user)
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
        ::_exit(120);
}

// A copy of the probe program. Run from a folder of its own it is in portable mode: its settings,
// its record of what reached it and its crash dumps all stay in that folder.
class Probe
{
public:
    Probe(const QString &folder, const QString &name)
        : m_folder(folder)
        , m_path(folder + u'/' + name)
        , m_records(folder + u'/' + name + QStringLiteral("-record.txt"))
    {
        QDir().mkpath(folder);
        QFile::copy(QStringLiteral(HALCYRA_INSTANCE_PROBE), m_path);
    }

    const QString &folder() const { return m_folder; }
    const QString &path() const { return m_path; }
    QString serverPath() const { return SingleInstance::serverPath(m_path); }

    QStringList records() const
    {
        QFile file(m_records);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    qsizetype count(const QString &prefix) const
    {
        const QStringList lines = records();
        return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(prefix); });
    }
    // Waits until `count` records start with `prefix`.
    bool waitFor(const QString &prefix, qsizetype count = 1) const
    {
        const QDeadlineTimer deadline(kWaitMilliseconds);
        while (this->count(prefix) < count) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    void setSilent(bool silent) const
    {
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const QString text = QStringLiteral("[Settings]\r\nsilent=%1\r\n").arg(silent ? 1 : 0);
        QFile file(m_folder + u'/' + QFileInfo(m_path).completeBaseName() + QStringLiteral(".ini"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(utf16(text));
    }

    QStringList dumps() const { return QDir(m_folder).entryList({QStringLiteral("dump*.dmp")}, QDir::Files); }

private:
    QString m_folder;
    QString m_path;
    QString m_records;
};

// Each test gets a private root folder and runtime folder; processes it started and that are
// still running at its end are killed.
class ProbeProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(m_root.isValid());
        // Other users' probes live below the root folder.
        QFile::setPermissions(
            m_root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        m_runtime = makeRuntimeFolder(QStringLiteral("run"), ::geteuid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
        // The crash tests end processes with fault signals; no core files from them.
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }

    void TearDown() override
    {
        for (QProcess &process : m_processes) {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(kWaitMilliseconds);
            }
        }
    }

    QString makeRuntimeFolder(const QString &name, uid_t owner)
    {
        const QString folder = m_root.path() + u'/' + name;
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        [[maybe_unused]] const int changed = ::chown(QFile::encodeName(folder).constData(), owner, owner);
        return folder;
    }

    Probe probe(const QString &folder, const QString &name = QStringLiteral("halcyra"))
    {
        return Probe(m_root.path() + u'/' + folder, name);
    }

    // Starts a probe in the background; the fixture ends it if the test does not.
    QProcess &start(const Probe &probe, const QStringList &arguments, uid_t user = ::geteuid())
    {
        QProcess &process = m_processes.emplace_back();
        process.setWorkingDirectory(probe.folder());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (user != ::geteuid()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                               m_root.path() + QStringLiteral("/run-") + QString::number(user));
            environment.insert(QStringLiteral("HOME"), probe.folder());
            process.setProcessEnvironment(environment);
            process.setChildProcessModifier([user] { BecomeUser(user); });
        }
        process.start(probe.path(), arguments);
        // Without an event loop the state and the process id are known only after this.
        process.waitForStarted(kWaitMilliseconds);
        return process;
    }

    // Runs a probe to its end; its exit code, or -1 when it did not end normally in time.
    int run(const Probe &probe, const QStringList &arguments, uid_t user = ::geteuid())
    {
        QProcess &process = start(probe, arguments, user);
        if (!process.waitForFinished(kWaitMilliseconds) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    QTemporaryDir m_root;
    QString m_runtime;
    std::list<QProcess> m_processes;
};
