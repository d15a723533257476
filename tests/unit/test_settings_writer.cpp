// The settings file written on the writer thread: order, coalescing, the exit wait and the
// failure reports. A slow disk is a fault hook that holds a write until the test lets it go.
#include "app/settings_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "tests/unit/core_application.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

using Step = AtomicFile::Step;

class SettingsWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paths = PortablePaths(dir);
        store = std::make_unique<SettingsStore>(settings);
        store->load(paths);
        store->setWriteFailedHandler([this](const QString &path) {
            ++failureReports;
            reportedPath = path;
        });
    }

    // Counts the writes that start and, while `hold` is set, keeps each one waiting at its first
    // step until the test releases it.
    void countWrites()
    {
        store->setFaultHook([this](Step step) {
            if (step == Step::CreateTemp) {
                ++writes;
                if (hold) {
                    entered.release();
                    gate.acquire();
                }
            }
            return !(failing && step == Step::Rename);
        });
    }

    // A value in a section of its own, read back from the file on disk.
    void setMark(int value) { store->ini().writeString(u"Test"_s, u"mark"_s, QString::number(value)); }
    QString markOnDisk() const
    {
        IniFile ini;
        ini.load(paths.iniPath);
        return ini.readString(u"Test"_s, u"mark"_s, u"<absent>"_s);
    }

    // Delivers the results the writer has posted to the GUI thread.
    void deliverResults()
    {
        store->waitForWrites();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    SettingsPaths paths;
    AppSettings settings;
    std::unique_ptr<SettingsStore> store;
    std::atomic<int> writes = 0;
    std::atomic<bool> hold = false;
    std::atomic<bool> failing = false;
    std::counting_semaphore<64> entered{0};
    std::counting_semaphore<64> gate{0};
    int failureReports = 0;
    QString reportedPath;
};

TEST_F(SettingsWriterTest, TheLastSnapshotWinsAndNoneIsLost)
{
    countWrites();
    for (int i = 1; i <= 40; ++i) {
        setMark(i);
        // Background and waiting saves share one order.
        if (i % 10 == 0)
            EXPECT_TRUE(store->flush());
        else
            store->flushInBackground();
    }
    store->waitForWrites();
    EXPECT_EQ(markOnDisk(), u"40"_s);
    EXPECT_FALSE(store->ini().isDirty());

    setMark(41);
    store->flushInBackground();
    store->waitForWrites();
    EXPECT_EQ(markOnDisk(), u"41"_s);
}

TEST_F(SettingsWriterTest, SavesDuringASlowWriteWaitAsOneSnapshot)
{
    countWrites();
    hold = true;
    setMark(1);
    store->flushInBackground();
    entered.acquire();
    hold = false;
    // The first write is on the disk; every later save replaces the one snapshot waiting.
    for (int i = 2; i <= 30; ++i) {
        setMark(i);
        store->saveInBackground();
    }
    EXPECT_EQ(markOnDisk(), u"<absent>"_s);
    gate.release();
    store->waitForWrites();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(markOnDisk(), u"30"_s);
}

TEST_F(SettingsWriterTest, DestroyingTheStoreWaitsForTheLastWrite)
{
    countWrites();
    hold = true;
    setMark(1);
    store->flushInBackground();
    entered.acquire();
    hold = false;
    setMark(2);
    store->flushInBackground();

    // The held write is let go while the store is being destroyed, which must wait for it and
    // for the snapshot behind it.
    std::thread disk([this] { gate.release(); });
    store.reset();
    disk.join();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(markOnDisk(), u"2"_s);
}

TEST_F(SettingsWriterTest, AFailedBackgroundWriteIsReportedOncePerRunAndRetried)
{
    countWrites();
    failing = true;
    for (int i = 1; i <= 3; ++i) {
        setMark(i);
        store->flushInBackground();
        deliverResults();
    }
    EXPECT_EQ(failureReports, 1);
    EXPECT_EQ(reportedPath, paths.iniPath);
    EXPECT_EQ(markOnDisk(), u"<absent>"_s);

    // Nothing changed since, yet the text that failed is written by the next save.
    failing = false;
    EXPECT_TRUE(store->ini().isDirty());
    store->flushInBackground();
    deliverResults();
    EXPECT_EQ(markOnDisk(), u"3"_s);
    EXPECT_EQ(failureReports, 1);

    // A new run of failures after a good write is reported again.
    failing = true;
    setMark(4);
    store->flushInBackground();
    deliverResults();
    EXPECT_EQ(failureReports, 2);
}

TEST_F(SettingsWriterTest, AWaitingSaveReturnsTheRealResult)
{
    struct Case
    {
        const char *name;
        std::optional<Step> refused;
        bool ok;
    };
    const Case cases[] = {
        {"no fault", std::nullopt, true},
        {"temporary file", Step::CreateTemp, false},
        {"write", Step::Write, false},
        {"file sync", Step::SyncFile, false},
        {"close", Step::CloseFile, false},
        {"rename", Step::Rename, false},
        {"folder sync (content in place)", Step::SyncFolder, true},
    };
    int mark = 0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString before = markOnDisk();
        store->setFaultHook([refused = row.refused](Step step) { return step != refused; });
        setMark(++mark);
        EXPECT_EQ(store->save(), row.ok);
        EXPECT_EQ(markOnDisk(), row.ok ? QString::number(mark) : before);
        EXPECT_EQ(store->ini().isDirty(), !row.ok);
    }
    // The caller has the result: the handler is for background writes only.
    deliverResults();
    EXPECT_EQ(failureReports, 0);
}

} // namespace
