#include "app/recording_jobs.h"

#include "app/mp3_encoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPollMilliseconds = 100;
// Beyond this many numbered names something else is wrong.
constexpr int kMaxNumber = 9999;
const QString kStagingFolder = QStringLiteral("recording-staging");
const QString kStagingPrefix = QStringLiteral("rec-");

using Step = RecordingJobs::Step;
using FaultHook = RecordingJobs::FaultHook;

int Refused(const FaultHook &fault, Step step)
{
    return fault ? fault(step) : 0;
}

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct Outcome
{
    bool ok = false;
    QString path;  // where the file is now (the numbered name) or was meant to go
    QString error; // empty on success
};

// Renames without ever replacing a file; 0 or an errno value.
int RenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: a hard link fails on a name in use.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// Moves `from` to the first free numbered name of `target`.
int MoveNumbered(const QString &from, const QString &target, const FaultHook &fault, QString &placed)
{
    if (const int refused = Refused(fault, Step::Rename))
        return refused;
    const QByteArray source = QFile::encodeName(from);
    for (int number = 1; number <= kMaxNumber; ++number) {
        const QString candidate = RecordingJobs::NumberedPath(target, number);
        const int error = RenameNoReplace(source, QFile::encodeName(candidate));
        if (error == 0) {
            placed = candidate;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

bool CopyBytes(int in, int out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// Copies `from` into a hidden temporary file beside `target`, synced, then gives it the first
// free numbered name; a failure or a crash leaves no file under a recording's name.
int CopyNumbered(const QString &from, const QString &target, const FaultHook &fault, QString &placed)
{
    if (const int refused = Refused(fault, Step::Copy))
        return refused;
    const QFileInfo info(target);
    QByteArray temp = QFile::encodeName(info.absolutePath() + u"/."_s + info.fileName() + u".XXXXXX"_s);
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    ::fchmod(out, 0644);
    bool ok = CopyBytes(in, out) && ::fsync(out) == 0;
    int error = ok ? 0 : errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok)
        error = MoveNumbered(QFile::decodeName(temp), target, {}, placed);
    if (error != 0)
        ::unlink(temp.constData());
    return error;
}

// Moves a WAV to target (numbered on a clash), copying across file systems; the source goes
// only once the file is in place.
Outcome SaveWav(const QString &from, const QString &target, const FaultHook &fault)
{
    Outcome outcome;
    outcome.path = target;
    // Already where it belongs (a WAV that was not encoded and never left the folder).
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return {true, from, {}};
    QDir().mkpath(QFileInfo(target).absolutePath());
    int error = MoveNumbered(from, target, fault, outcome.path);
    if (error == EXDEV) {
        error = CopyNumbered(from, target, fault, outcome.path);
        if (error == 0)
            QFile::remove(from);
    }
    outcome.ok = error == 0;
    if (!outcome.ok) {
        outcome.error = QStringLiteral("The recording could not be saved as %1 (%2); it is kept as %3.")
                            .arg(QDir::toNativeSeparators(target), Reason(error), QDir::toNativeSeparators(from));
    }
    return outcome;
}

// Creates an empty file under the first free numbered name of target, so that nothing else
// takes the name while the MP3 is encoded.
int ReserveNumbered(const QString &target, QString &reserved)
{
    for (int number = 1; number <= kMaxNumber; ++number) {
        const QString candidate = RecordingJobs::NumberedPath(target, number);
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            reserved = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Encodes to MP3; on failure the WAV is saved beside the MP3's name instead.
Outcome SaveMp3(const QString &wav, const QString &target, const FaultHook &fault)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QString reserved;
    QString failure;
    if (const int error = ReserveNumbered(target, reserved)) {
        failure = Reason(error);
    } else {
        const Mp3Result result = EncodeWavToMp3(wav, reserved);
        if (result.ok) {
            QFile::remove(wav);
            return {true, reserved, {}};
        }
        QFile::remove(reserved);
        failure = result.error;
    }
    const QFileInfo info(target);
    const QString wavTarget = info.path() + u'/' + info.completeBaseName() + u".wav"_s;
    const Outcome kept = SaveWav(wav, wavTarget, fault);
    QString error = QStringLiteral("The recording could not be encoded as %1 (%2).")
                        .arg(QDir::toNativeSeparators(target), failure);
    error += u' ';
    error += kept.ok ? QStringLiteral("It is kept as %1.").arg(QDir::toNativeSeparators(kept.path)) : kept.error;
    return {false, target, error};
}

// A staging file that no running phone owns: its process has gone, or the name is not ours.
// The files of this process are left alone, even from an earlier start that had the same id.
bool Orphaned(const QString &fileName)
{
    if (!fileName.startsWith(kStagingPrefix))
        return true;
    bool numeric = false;
    const qint64 pid = fileName.section(u'-', 1, 1).toLongLong(&numeric);
    if (!numeric || pid <= 0)
        return true;
    if (pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

RecordingJobs::RecordingJobs(QObject *parent)
    : QObject(parent)
{
    // One job at a time: a call should not lose its audio to a burst of encodings.
    m_pool.setMaxThreadCount(1);
    // Jobs are rare (the end of a recording, the start-up's recovery): the worker does not stay
    // around between them.
    m_pool.setExpiryTimeout(1000);
    m_poll.setInterval(kPollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &RecordingJobs::startReady);
}

RecordingJobs::~RecordingJobs()
{
    m_pool.waitForDone();
}

QString RecordingJobs::StagingFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(kStagingFolder);
}

QString RecordingJobs::NewStagingPath(const QString &dataFolder)
{
    static std::atomic<int> counter = 0;
    const QString folder = StagingFolder(dataFolder);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("%1%2-%3-%4.wav")
                                     .arg(kStagingPrefix)
                                     .arg(::getpid())
                                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")))
                                     .arg(++counter));
}

QString RecordingJobs::NumberedPath(const QString &path, int number)
{
    if (number <= 1)
        return path;
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    qsizetype dot = path.lastIndexOf(u'.');
    // No extension, or a leading dot only ("folder/.hidden").
    if (dot <= slash + 1)
        dot = path.size();
    return path.left(dot) + QStringLiteral(" (%1)").arg(number) + path.mid(dot);
}

void RecordingJobs::finish(const QString &stagingPath, const QString &targetPath)
{
    m_waiting.push_back({stagingPath, targetPath, 0});
    startReady();
}

bool RecordingJobs::idle() const
{
    return m_waiting.empty() && m_running == 0;
}

void RecordingJobs::startReady()
{
    std::vector<Waiting> still;
    for (Waiting &job : m_waiting) {
        if (QFile::exists(job.stagingPath)) {
            start(job);
        } else if (job.waitedMilliseconds >= kWaitMilliseconds) {
            Q_EMIT finished(job.targetPath, false,
                            QStringLiteral("The recording %1 was not written.").arg(job.stagingPath));
        } else {
            job.waitedMilliseconds += kPollMilliseconds;
            still.push_back(job);
        }
    }
    m_waiting = std::move(still);
    if (m_waiting.empty())
        m_poll.stop();
    else if (!m_poll.isActive())
        m_poll.start();
}

void RecordingJobs::start(const Waiting &job)
{
    ++m_running;
    m_pool.start([this, job, fault = m_fault] {
        const bool mp3 = job.targetPath.endsWith(u".mp3", Qt::CaseInsensitive);
        const Outcome outcome
            = mp3 ? SaveMp3(job.stagingPath, job.targetPath, fault) : SaveWav(job.stagingPath, job.targetPath, fault);
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                --m_running;
                Q_EMIT finished(outcome.path, outcome.ok, outcome.error);
            },
            Qt::QueuedConnection);
    });
}

void RecordingJobs::recoverOrphans(const QString &dataFolder, const QString &folder)
{
    if (dataFolder.isEmpty() || folder.isEmpty())
        return;
    ++m_running;
    m_pool.start([this, dataFolder, folder, fault = m_fault] {
        QStringList orphans;
        const QDir staging(StagingFolder(dataFolder));
        for (const QString &name : staging.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
            if (Orphaned(name))
                orphans << staging.filePath(name);
        }
        // An older version's staging files, in the data folder itself.
        const QDir data(dataFolder);
        for (const QString &name : data.entryList({QStringLiteral("recording-*.wav")}, QDir::Files))
            orphans << data.filePath(name);

        std::vector<Outcome> outcomes;
        for (const QString &orphan : orphans) {
            const QString target = QDir(folder).filePath(u"recovered-"_s + QFileInfo(orphan).fileName());
            outcomes.push_back(SaveWav(orphan, target, fault));
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcomes] {
                --m_running;
                for (const Outcome &outcome : outcomes) {
                    if (outcome.ok)
                        Q_EMIT recovered(outcome.path);
                    else
                        Q_EMIT finished(outcome.path, false, outcome.error);
                }
            },
            Qt::QueuedConnection);
    });
}
