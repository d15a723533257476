// Finished recordings become MP3 files off the GUI thread; the WAV goes only with success.
#include "app/recording_jobs.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/unit/core_application.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// Half a second of a 440 Hz tone, 8 kHz mono 16-bit, as the engine writes calls.
bool WriteTone(const QString &path)
{
    constexpr int kRate = 8000;
    constexpr int kSamples = kRate / 2;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + kSamples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(kSamples * 2);
    for (int i = 0; i < kSamples; ++i)
        out << qint16(10000 * std::sin(2 * std::numbers::pi * 440 * i / kRate));
    return out.status() == QDataStream::Ok;
}

bool WaitIdle(const RecordingJobs &jobs)
{
    const QDeadlineTimer deadline(10000);
    while (!jobs.idle() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return jobs.idle();
}

TEST(RecordingJobs, EncodesOnceTheWavIsThereAndRemovesIt)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"call.wav"_s);
    const QString mp3 = dir.filePath(u"call.mp3"_s);
    RecordingJobs jobs;
    QSignalSpy finished(&jobs, &RecordingJobs::finished);
    // The engine moves the WAV into place only when it lets go of the call.
    jobs.finish(wav, mp3);
    EXPECT_FALSE(jobs.idle());
    QTimer::singleShot(300, [&] { ASSERT_TRUE(WriteTone(wav)); });
    ASSERT_TRUE(WaitIdle(jobs));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), mp3);
    EXPECT_TRUE(finished.at(0).at(1).toBool()) << finished.at(0).at(2).toString().toStdString();
    EXPECT_TRUE(QFile::exists(mp3));
    EXPECT_FALSE(QFile::exists(wav));
}

TEST(RecordingJobs, KeepsTheWavWhenEncodingFails)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"call.wav"_s);
    {
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a wave file at all");
    }
    RecordingJobs jobs;
    QSignalSpy finished(&jobs, &RecordingJobs::finished);
    jobs.finish(wav, dir.filePath(u"call.mp3"_s));
    ASSERT_TRUE(WaitIdle(jobs));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    EXPECT_FALSE(finished.at(0).at(2).toString().isEmpty());
    EXPECT_TRUE(QFile::exists(wav));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"call.mp3"_s)));
}

QByteArray Bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(RecordingJobs, NumberedNames)
{
    struct Case
    {
        QString path;
        int number;
        QString expected;
    };
    const Case cases[] = {
        {u"/r/20210304-090807-a_b-outgoing-Home.wav"_s, 1, u"/r/20210304-090807-a_b-outgoing-Home.wav"_s},
        {u"/r/call.wav"_s, 2, u"/r/call (2).wav"_s},
        {u"/r/call.mp3"_s, 3, u"/r/call (3).mp3"_s},
        {u"/r/call.x.mp3"_s, 12, u"/r/call.x (12).mp3"_s},
        {u"/r.d/call"_s, 2, u"/r.d/call (2)"_s},
        {u"/r/.hidden"_s, 2, u"/r/.hidden (2)"_s},
        {u"Recordings\\call.wav"_s, 2, u"Recordings\\call (2).wav"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(RecordingJobs::NumberedPath(row.path, row.number), row.expected);
    }
}

TEST(RecordingJobs, StagingNamesAreUniqueAndCarryTheProcess)
{
    QTemporaryDir dir;
    const QString first = RecordingJobs::NewStagingPath(dir.path());
    const QString second = RecordingJobs::NewStagingPath(dir.path());
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(RecordingJobs::StagingFolder(dir.path())).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(u"rec-%1-"_s.arg(::getpid())));
    EXPECT_TRUE(first.endsWith(u".wav"_s));
    EXPECT_TRUE(QFileInfo(RecordingJobs::StagingFolder(dir.path())).isDir());
}

// A name in use is never replaced, for WAV moves and for MP3 files alike.
TEST(RecordingJobs, AClashGetsTheNextFreeNumber)
{
    struct Case
    {
        const char *extension;
        int taken; // files already there: the name itself, then (2), (3) ...
        const char *expected;
    };
    const Case cases[] = {{"wav", 0, "call.wav"},
                          {"wav", 1, "call (2).wav"},
                          {"wav", 3, "call (4).wav"},
                          {"mp3", 1, "call (2).mp3"},
                          {"mp3", 2, "call (3).mp3"}};
    for (const Case &row : cases) {
        SCOPED_TRACE(testing::Message() << row.extension << " with " << row.taken << " taken");
        QTemporaryDir dir;
        const QString staging = RecordingJobs::NewStagingPath(dir.path());
        ASSERT_TRUE(WriteTone(staging));
        const QByteArray audio = Bytes(staging);
        const QString target = dir.filePath(u"Recordings/call."_s + QString::fromUtf8(row.extension));
        for (int n = 1; n <= row.taken; ++n)
            ASSERT_TRUE(WriteBytes(RecordingJobs::NumberedPath(target, n), "taken"));

        RecordingJobs jobs;
        QSignalSpy finished(&jobs, &RecordingJobs::finished);
        jobs.finish(staging, target);
        ASSERT_TRUE(WaitIdle(jobs));
        ASSERT_EQ(finished.count(), 1);
        EXPECT_TRUE(finished.at(0).at(1).toBool()) << finished.at(0).at(2).toString().toStdString();
        const QString saved = dir.filePath(u"Recordings/"_s + QString::fromUtf8(row.expected));
        EXPECT_EQ(finished.at(0).at(0).toString(), saved);
        for (int n = 1; n <= row.taken; ++n)
            EXPECT_EQ(Bytes(RecordingJobs::NumberedPath(target, n)), "taken");
        EXPECT_FALSE(QFile::exists(staging));
        if (QByteArrayView(row.extension) == "wav")
            EXPECT_EQ(Bytes(saved), audio);
        else
            EXPECT_GT(QFileInfo(saved).size(), 0);
    }
}

TEST(RecordingJobs, AFailedMoveIsReportedAndKeepsTheStagingFile)
{
    QTemporaryDir dir;
    const QString staging = RecordingJobs::NewStagingPath(dir.path());
    ASSERT_TRUE(WriteTone(staging));
    // The recordings folder cannot exist: a file has its parent's name.
    ASSERT_TRUE(WriteBytes(dir.filePath(u"blocked"_s), "a file"));
    const QString target = dir.filePath(u"blocked/Recordings/call.wav"_s);

    RecordingJobs jobs;
    QSignalSpy finished(&jobs, &RecordingJobs::finished);
    jobs.finish(staging, target);
    ASSERT_TRUE(WaitIdle(jobs));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    const QString error = finished.at(0).at(2).toString();
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << error.toStdString();
    EXPECT_TRUE(error.contains(staging)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(staging));
}

TEST(RecordingJobs, AcrossFileSystemsTheRecordingIsCopied)
{
    struct Case
    {
        const char *name;
        int copyError;
    };
    const Case cases[] = {{"copy succeeds", 0}, {"copy fails", ENOSPC}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString staging = RecordingJobs::NewStagingPath(dir.path());
        ASSERT_TRUE(WriteTone(staging));
        const QByteArray audio = Bytes(staging);
        const QString target = dir.filePath(u"Recordings/call.wav"_s);

        RecordingJobs jobs;
        jobs.setFaultHook(
            [&row](RecordingJobs::Step step) { return step == RecordingJobs::Step::Rename ? EXDEV : row.copyError; });
        QSignalSpy finished(&jobs, &RecordingJobs::finished);
        jobs.finish(staging, target);
        ASSERT_TRUE(WaitIdle(jobs));
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(1).toBool(), row.copyError == 0);
        // No temporary copy is left beside the recordings.
        const QStringList files = QDir(dir.filePath(u"Recordings"_s)).entryList(QDir::Files | QDir::Hidden);
        if (row.copyError == 0) {
            EXPECT_EQ(files, QStringList{u"call.wav"_s});
            EXPECT_EQ(Bytes(target), audio);
            EXPECT_FALSE(QFile::exists(staging));
        } else {
            EXPECT_TRUE(files.isEmpty()) << files.join(u',').toStdString();
            EXPECT_TRUE(finished.at(0).at(2).toString().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
            EXPECT_EQ(Bytes(staging), audio);
        }
    }
}

// What a crash left is moved to the recordings folder; what a running phone records is not.
TEST(RecordingJobs, OrphansAreRecoveredAtStart)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    const QString staging = RecordingJobs::StagingFolder(data);
    const QString folder = dir.filePath(u"Recordings"_s);
    // A process id that no process has (above the kernel's limit).
    const QString dead = staging + u"/rec-2147483646-20240101-120000000-1.wav"_s;
    const QString mine = RecordingJobs::NewStagingPath(data);
    const QString running = staging + u"/rec-1-20240101-120000000-1.wav"_s; // init always runs
    const QString older = data + u"/recording-3.wav"_s;
    for (const QString &path : {dead, mine, running, older})
        ASSERT_TRUE(WriteBytes(path, QFileInfo(path).fileName().toUtf8()));
    // A name already taken in the recordings folder is not replaced.
    const QString taken = folder + u"/recovered-recording-3.wav"_s;
    ASSERT_TRUE(WriteBytes(taken, "taken"));

    RecordingJobs jobs;
    QSignalSpy recovered(&jobs, &RecordingJobs::recovered);
    QSignalSpy finished(&jobs, &RecordingJobs::finished);
    jobs.recoverOrphans(data, folder);
    ASSERT_TRUE(WaitIdle(jobs));
    EXPECT_EQ(finished.count(), 0);
    ASSERT_EQ(recovered.count(), 2);

    const QString deadSaved = folder + u"/recovered-rec-2147483646-20240101-120000000-1.wav"_s;
    const QString olderSaved = folder + u"/recovered-recording-3 (2).wav"_s;
    EXPECT_EQ(Bytes(deadSaved), "rec-2147483646-20240101-120000000-1.wav");
    EXPECT_EQ(Bytes(olderSaved), "recording-3.wav");
    EXPECT_EQ(Bytes(taken), "taken");
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_TRUE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(running));
}

} // namespace
