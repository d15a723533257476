/*
 * Exercises CallHistory, which logs the calls reported by call state handling and matches updates
 * to them by SIP Call-ID. It saves each call as a semicolon record in the [Calls] section of the
 * settings file, and [Settings] callsLastKey names the slot written last. The fixture keeps the
 * file in a temporary directory and reopens it through open(), which acts like a fresh start: a
 * new SettingsStore, a fixed account domain and prefix, a fixed clock and a hook that counts
 * saves. Tests call waitForWrites before counting saves, reading the file or removing it, because
 * saves are counted on the writer thread.
 */
#include "contacts/call_history.h"

#include "app/settings_store.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kNow = 1'700'000'000;

// Builds the bytes that writeIni puts on disk: a UTF-16 byte order mark, then the text's code
// units in host byte order.
QByteArray Utf16File(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

// A [Calls] section with one record per slot; time(key) gives each record's time.
QString RingText(int lastKey, const std::function<int(int)> &time)
{
    // For example, key 3 with time 1003 becomes "3=n3;;0;1003;0;": number n3, no name, type 0,
    // duration 0 and no info.
    QString text = u"[Settings]\r\ncallsLastKey=%1\r\n[Calls]\r\n"_s.arg(lastKey);
    for (int key = 0; key < CallHistory::kSlots; ++key)
        text += u"%1=n%1;;0;%2;0;\r\n"_s.arg(key).arg(time(key));
    return text;
}

class CallHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path points into the temporary directory, so each test starts without a settings
        // file unless it writes one.
        paths.exePath = dir.filePath(u"halcyra"_s);
        paths.exeDir = dir.path();
        paths.roamingDir = dir.path() + u'/';
        paths.localDir = paths.roamingDir;
        paths.iniPath = dir.filePath(u"halcyra.ini"_s);
    }

    void writeIni(const QString &text)
    {
        // An ASSERT failure here only leaves this helper, so the calling test goes on.
        QFile file(paths.iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Utf16File(text));
    }

    // Opens the file as a new start would: a fresh store read from disk and a loaded history.
    CallHistory &open()
    {
        // The old history goes first, because it was built on the store that the next line
        // replaces.
        history.reset();
        store = std::make_unique<SettingsStore>(settings);
        store->load(paths);
        settings.account.domain = u"sip.example"_s;
        settings.account.dialingPrefix = u"9"_s;
        // Each temporary file the store creates counts as one save, which lets tests check that a
        // step changing nothing writes nothing.
        store->setFaultHook([this](AtomicFile::Step step) {
            if (step == AtomicFile::Step::CreateTemp)
                ++saves;
            return true;
        });
        // Zeroed so that only saves from this point on are counted.
        saves = 0;
        history = std::make_unique<CallHistory>(*store, settings);
        // A fixed clock makes every new record's time equal to now, which is kNow unless a test
        // changes it.
        history->setClock([this] { return now; });
        history->LoadCalls();
        return *history;
    }

    QString stored(const QString &key, const QString &section = u"Calls"_s) const
    {
        // The default tells a missing key apart from an empty value.
        return store->ini().readString(section, key, u"<absent>"_s);
    }

    // Returns the slot keys in displayed row order, which most of the ordering tests compare.
    std::vector<int> keys() const
    {
        std::vector<int> result;
        for (int row = 0; row < history->count(); ++row)
            result.push_back(history->entry(row).key);
        return result;
    }

    QTemporaryDir dir;
    SettingsPaths paths;
    AppSettings settings;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CallHistory> history;
    qint64 now = kNow;
    // Counted on the writer thread.
    std::atomic<int> saves = 0;
};

// What call state handling reports, in order, for one call.
struct Step
{
    // In these cases an Add with type 0 is outgoing, 1 is incoming and 2 is missed, matching the
    // expected records.
    enum Kind { Add, Duration, Info } kind;
    int value = 0; // the type for Add, the seconds for Duration
    const char16_t *text = u"";
};

// expected leaves sipCallId empty. The test fills it in, then clears it again for the reloaded
// record, because the file keeps no Call-ID.
struct CallCase
{
    const char *label;
    const char16_t *uri;
    const char16_t *name;
    std::vector<Step> steps;
    CallLogEntry expected;
    int expectedSaves;
};

TEST_F(CallHistoryTest, EachKindOfCallIsRecordedAndSurvivesAReload)
{
    const QString callId = u"a84b4c76e66710@pc33"_s;
    // Saves count only the steps that change the record. Answered outgoing: Add 0 saves, Duration
    // 65 saves, Add 2 leaves an outgoing type alone, and Info saves, giving 3. Answered incoming:
    // Add 2, the upgrade to 1, Duration and Info each save, but the last Add 2 does not, giving 4.
    // A zero Duration on a new record changes nothing, hence 2 for missed, busy and cancelled.
    const std::vector<CallCase> cases = {
        {"outgoing answered",
         u"sip:9555@sip.example",
         u"Alice",
         {{Step::Add, 0}, {Step::Duration, 65}, {Step::Add, 2}, {Step::Info, 0, u"Normal call clearing"}},
         {0, {}, u"Alice"_s, u"555"_s, 0, qint32(kNow), 65, u"Normal call clearing"_s},
         3},
        {"incoming answered",
         u"\"Bob\" <sip:200@other.host>",
         u"Bob",
         {{Step::Add, 2}, {Step::Add, 1}, {Step::Duration, 3725}, {Step::Add, 2}, {Step::Info, 0, u"OK"}},
         {0, {}, u"Bob"_s, u"200@other.host"_s, 1, qint32(kNow), 3725, u"OK"_s},
         4},
        {"missed",
         u"sip:201@sip.example",
         u"Carol",
         {{Step::Add, 2}, {Step::Duration, 0}, {Step::Add, 2}, {Step::Info, 0, u"Request Terminated"}},
         {0, {}, u"Carol"_s, u"201"_s, 2, qint32(kNow), 0, u"Request Terminated"_s},
         2},
        {"busy",
         u"sip:300@sip.example;transport=tcp",
         u"Dave; Sales",
         {{Step::Add, 0}, {Step::Duration, 0}, {Step::Add, 2}, {Step::Info, 0, u"Busy Here"}},
         {0, {}, u"Dave; Sales"_s, u"300@sip.example;transport=tcp"_s, 0, qint32(kNow), 0, u"Busy Here"_s},
         2},
        {"cancelled",
         u"sip:alice@10.0.0.5",
         u"",
         {{Step::Add, 0}, {Step::Duration, 0}, {Step::Add, 2}, {Step::Info, 0, u"Request Terminated"}},
         {0, {}, {}, u"alice@10.0.0.5"_s, 0, qint32(kNow), 0, u"Request Terminated"_s},
         2},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.label);
        // Pending writes from the previous case finish first, so none of them can recreate the
        // file that is about to be removed.
        if (store)
            store->waitForWrites();
        QFile::remove(paths.iniPath);
        CallHistory &calls = open();
        for (const Step &step : c.steps) {
            switch (step.kind) {
            case Step::Add:
                // Every step uses the same Call-ID, so each later Add meets the record made by the
                // first.
                calls.AddCall(QString::fromUtf16(c.uri), QString::fromUtf16(c.name), step.value, callId);
                break;
            case Step::Duration: calls.SetCallDuration(callId, step.value); break;
            case Step::Info: calls.SetCallInfo(callId, QString::fromUtf16(step.text)); break;
            }
            // One write per save: none is merged with the next.
            store->waitForWrites();
        }
        EXPECT_EQ(saves, c.expectedSaves);
        CallLogEntry expected = c.expected;
        expected.sipCallId = callId;
        ASSERT_EQ(calls.count(), 1);
        EXPECT_EQ(calls.entry(0), expected);
        // The first call logged into an empty file takes slot 0.
        EXPECT_EQ(stored(u"callsLastKey"_s, u"Settings"_s), u"0"_s);

        open();
        expected.sipCallId.clear();
        ASSERT_EQ(history->count(), 1);
        EXPECT_EQ(history->entry(0), expected);
    }
}

TEST_F(CallHistoryTest, StoredRecordHasTheSixFieldsInOrder)
{
    open().AddCall(u"sip:200@sip.example"_s, u"Bob"_s, 1, u"id"_s);
    history->SetCallDuration(u"id"_s, 7);
    history->SetCallInfo(u"id"_s, u"OK"_s);
    // The stored order differs from the struct's order: number, name, type, time, duration, info.
    EXPECT_EQ(stored(u"0"_s), u"200;Bob;1;1700000000;7;OK"_s);
}

TEST_F(CallHistoryTest, UnknownOrEmptyCallIdChangesNothing)
{
    // This record, type 2, is loaded without a Call-ID and becomes row 1 once the new call takes
    // row 0.
    writeIni(u"[Calls]\r\n0=200;Bob;2;1000;0;\r\n"_s);
    CallHistory &calls = open();
    calls.AddCall(u"sip:300@sip.example"_s, u"Eve"_s, 0, u"known"_s);
    store->waitForWrites();
    const CallLogEntry before = calls.entry(0);
    // Captures the file bytes before the calls that should do nothing, so the test can prove
    // afterwards that nothing was rewritten.
    const QByteArray file = [this] {
        QFile f(paths.iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    saves = 0;

    calls.SetCallDuration(u"other"_s, 30);
    calls.SetCallInfo(u"other"_s, u"x"_s);
    // Records read from the file carry no Call-ID; an empty one must not reach them.
    calls.SetCallDuration(QString(), 30);
    calls.SetCallInfo(QString(), u"x"_s);
    store->waitForWrites();

    EXPECT_EQ(saves, 0);
    EXPECT_EQ(calls.entry(0), before);
    EXPECT_EQ(calls.entry(1).duration, 0);
    EXPECT_TRUE(calls.entry(1).info.isEmpty());
    QFile f(paths.iniPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), file);

    // An empty Call-ID logs a call of its own instead of upgrading the missed record.
    calls.AddCall(u"sip:201@sip.example"_s, u"Ann"_s, 1, QString());
    // Rows are newest first: the new 201 call is on top, and the loaded record sits at the bottom,
    // still missed.
    ASSERT_EQ(calls.count(), 3);
    EXPECT_EQ(calls.entry(0).number, u"201"_s);
    EXPECT_EQ(calls.entry(2).type, CallLogEntry::Missed);
}

TEST_F(CallHistoryTest, AnExistingRecordOnlyHasItsMissedTypeUpgraded)
{
    struct Case
    {
        int first;
        int second;
        int result;
    };
    // Only a missed first type (2) takes the second type, as in {2, 1, 1}. An outgoing or incoming
    // record keeps its type whatever comes next, and the second call's address and name are
    // ignored.
    constexpr Case cases[] = {{2, 1, 1}, {2, 0, 0}, {2, 2, 2}, {0, 1, 0}, {0, 2, 0}, {1, 2, 1}, {1, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        if (store)
            store->waitForWrites();
        QFile::remove(paths.iniPath);
        CallHistory &calls = open();
        QSignalSpy changed(&calls, &CallHistory::entryChanged);
        calls.AddCall(u"sip:200@sip.example"_s, u"Bob"_s, c.first, u"id"_s);
        calls.AddCall(u"sip:999@elsewhere"_s, u"Other"_s, c.second, u"id"_s);
        ASSERT_EQ(calls.count(), 1);
        EXPECT_EQ(calls.entry(0).type, c.result);
        EXPECT_EQ(calls.entry(0).number, u"200"_s);
        EXPECT_EQ(calls.entry(0).name, u"Bob"_s);
        // entryChanged fires only when the type actually changes.
        EXPECT_EQ(changed.count(), c.first != c.result ? 1 : 0);
        EXPECT_EQ(stored(u"0"_s), u"200;Bob;%1;1700000000;0;"_s.arg(c.result));
    }
}

TEST_F(CallHistoryTest, ShortNumberFollowsTheAccountDomainAndPrefix)
{
    struct Case
    {
        const char16_t *uri;
        const char16_t *number; // empty: nothing logged
    };
    // The domain is dropped only on an exact, case-sensitive match and only from a bare host: a
    // URI parameter keeps it, while text after a comma stays. The prefix 9 is stripped from the
    // user part on any host, but not when it is the whole number. Angle brackets are removed, a
    // URI without a user part keeps its host and port, and an empty URI logs nothing.
    constexpr Case cases[] = {
        {u"sip:200@sip.example", u"200"},
        {u"sip:200@other.host", u"200@other.host"},
        {u"sip:200@SIP.EXAMPLE", u"200@SIP.EXAMPLE"},
        {u"<sip:9555@sip.example>", u"555"},
        {u"sip:9555@other.host", u"555@other.host"},
        {u"sip:200@sip.example;user=phone", u"200@sip.example;user=phone"},
        {u"sip:200@sip.example,extra", u"200,extra"},
        {u"sip:10.0.0.7:5062", u"10.0.0.7:5062"},
        {u"sip:9@sip.example", u"9"},
        {u"sip:", u""},
        {u"", u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.uri).toStdString());
        if (store)
            store->waitForWrites();
        QFile::remove(paths.iniPath);
        CallHistory &calls = open();
        calls.AddCall(QString::fromUtf16(c.uri), u"n"_s, 0, u"id"_s);
        const QString number = QString::fromUtf16(c.number);
        ASSERT_EQ(calls.count(), number.isEmpty() ? 0 : 1);
        if (!number.isEmpty())
            EXPECT_EQ(calls.entry(0).number, number);
        else
            EXPECT_EQ(stored(u"callsLastKey"_s, u"Settings"_s), u"<absent>"_s);
    }
}

TEST_F(CallHistoryTest, NameLookupFillsAMissingName)
{
    CallHistory &calls = open();
    QStringList asked;
    // Records each number asked about; only 200 has a name.
    calls.setNameLookup([&](const QString &number) {
        asked.append(number);
        return number == u"200"_s ? u"Bob"_s : QString();
    });
    calls.AddCall(u"sip:200@other.host"_s, QString(), 1, u"a"_s);
    calls.AddCall(u"sip:10.0.0.7"_s, QString(), 1, u"b"_s);
    calls.AddCall(u"sip:200@sip.example"_s, u"Given"_s, 1, u"c"_s);
    EXPECT_EQ(asked, (QStringList{u"200"_s, u"10.0.0.7"_s}));
    EXPECT_EQ(calls.entry(2).name, u"Bob"_s);
    // An empty answer leaves the name empty.
    EXPECT_EQ(calls.entry(1).name, QString());
    EXPECT_EQ(calls.entry(0).name, u"Given"_s);
}

TEST_F(CallHistoryTest, TheThousandAndFirstCallWrapsToSlotZero)
{
    // A full ring: slots 0 to 999, with slot 999 written last and times of 1000 + key.
    writeIni(RingText(999, [](int key) { return 1000 + key; }));
    CallHistory &calls = open();
    ASSERT_EQ(calls.count(), 1000);
    EXPECT_EQ(calls.entry(0).key, 999);

    QSignalSpy removed(&calls, &CallHistory::entryRemoved);
    // The next slot wraps from 999 to 0, which still holds the oldest record.
    calls.AddCall(u"sip:200@sip.example"_s, u"Bob"_s, 0, u"id"_s);
    store->waitForWrites();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(stored(u"callsLastKey"_s, u"Settings"_s), u"0"_s);
    EXPECT_EQ(stored(u"0"_s), u"200;Bob;0;1700000000;0;"_s);
    // The overwritten record leaves the list, so deleting it cannot erase the new one.
    ASSERT_EQ(calls.count(), 1000);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(calls.entry(0).key, 0);
    // Slot 1 is now the oldest and sits in the last row.
    EXPECT_EQ(calls.entry(999).key, 1);

    calls.AddCall(u"sip:201@sip.example"_s, u"Ann"_s, 0, u"id2"_s);
    EXPECT_EQ(stored(u"callsLastKey"_s, u"Settings"_s), u"1"_s);

    // After the reload, the order walks back around the ring from callsLastKey 1: 1, 0, 999, ...,
    // 2, even though slots 0 and 1 have equal times.
    open();
    const std::vector<int> order = keys();
    ASSERT_EQ(order.size(), 1000u);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[2], 999);
    EXPECT_EQ(order[999], 2);
}

TEST_F(CallHistoryTest, AFullRingLoadsNewestFirst)
{
    // Slots 0 to 5 were written last, after 6 to 999.
    writeIni(RingText(5, [](int key) { return key > 5 ? key : 2000 + key; }));
    open();
    std::vector<int> expected = {5, 4, 3, 2, 1, 0};
    for (int key = 999; key >= 6; --key)
        expected.push_back(key);
    EXPECT_EQ(keys(), expected);

    // The slot after 5 is 6, the oldest, so slot 7 becomes the last row.
    history->AddCall(u"sip:200@sip.example"_s, u"Bob"_s, 0, u"id"_s);
    EXPECT_EQ(history->entry(0).key, 6);
    EXPECT_EQ(history->entry(999).key, 7);
}

TEST_F(CallHistoryTest, WithoutLastKeyLoadingStopsAtTheFirstGapAndTheNewestRecordLeads)
{
    // Slots 0 to 9 with a gap at 10; slot 3 has the largest time, 5000.
    QString text = u"[Calls]\r\n"_s;
    for (int key = 0; key < 10; ++key)
        text += u"%1=n%1;;0;%2;0;\r\n"_s.arg(key).arg(key == 3 ? 5000 : 100 + key);
    // This record lies past the gap, so it is never loaded despite its even larger time.
    text += u"11=beyond;;0;9000;0;\r\n"_s;
    writeIni(text);
    open();
    // With no callsLastKey, the newest record stands in for the last slot, and the ring is read
    // backward from it.
    EXPECT_EQ(keys(), (std::vector<int>{3, 2, 1, 0, 9, 8, 7, 6, 5, 4}));

    history->AddCall(u"sip:200@sip.example"_s, u"Bob"_s, 0, u"id"_s);
    // The slot after 3 is 4, which held a record, so the count stays at 10.
    EXPECT_EQ(history->entry(0).key, 4);
    EXPECT_EQ(history->count(), 10);
    EXPECT_EQ(stored(u"callsLastKey"_s, u"Settings"_s), u"4"_s);
}

TEST_F(CallHistoryTest, DeletingWritesNullAndReloadSkipsIt)
{
    CallHistory &calls = open();
    for (int i = 0; i < 3; ++i) {
        now = kNow + i;
        calls.AddCall(u"sip:20%1@sip.example"_s.arg(i), u"n"_s, 0, u"id%1"_s.arg(i));
    }
    store->waitForWrites();
    saves = 0;
    QSignalSpy removed(&calls, &CallHistory::entryRemoved);
    // These are rows, not keys. Because the list is newest first, row 0 is slot 2 and row 2 is
    // slot 0. Row 7 does not exist and is ignored. The whole delete costs one save.
    calls.deleteCalls({2, 0, 7});
    store->waitForWrites();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(stored(u"0"_s), u"null"_s);
    EXPECT_EQ(stored(u"2"_s), u"null"_s);
    ASSERT_EQ(calls.count(), 1);
    EXPECT_EQ(calls.entry(0).number, u"201"_s);

    open();
    ASSERT_EQ(history->count(), 1);
    EXPECT_EQ(history->entry(0).key, 1);
    history->AddCall(u"sip:300@sip.example"_s, u"n"_s, 0, u"id"_s);
    // Deleting does not move callsLastKey, which is still 2, so the next call takes slot 3.
    EXPECT_EQ(history->entry(0).key, 3);
}

TEST_F(CallHistoryTest, BrokenRecordsDoNotCostTheOthers)
{
    // Loading goes on past the missing slot 5 because callsLastKey is set. The keyless line, the
    // empty value and the null record are skipped. In slot 4, the out-of-range type and the
    // unparsable time and duration all read as 0, and in slot 6 the seventh field is ignored.
    writeIni(u"[Settings]\r\ncallsLastKey=6\r\n[Calls]\r\n"
             "0=200;Alice;1;1000;5;ok\r\n"
             "stray text without a key\r\n"
             "1=\r\n"
             "2=garbage\r\n"
             "3=null\r\n"
             "4=300;Bob;7;soon;x\r\n"
             "6=400;Carol;2;2000;0;rejected;more\r\n"_s);
    open();
    std::map<int, CallLogEntry> byKey;
    for (int row = 0; row < history->count(); ++row)
        byKey[history->entry(row).key] = history->entry(row);
    ASSERT_EQ(byKey.size(), 4u);
    EXPECT_EQ(byKey[0], (CallLogEntry{0, {}, u"Alice"_s, u"200"_s, 1, 1000, 5, u"ok"_s}));
    // A record with a single field gives that field as both the number and the name.
    EXPECT_EQ(byKey[2], (CallLogEntry{2, {}, u"garbage"_s, u"garbage"_s, 0, 0, 0, {}}));
    EXPECT_EQ(byKey[4], (CallLogEntry{4, {}, u"Bob"_s, u"300"_s, 0, 0, 0, {}}));
    EXPECT_EQ(byKey[6], (CallLogEntry{6, {}, u"Carol"_s, u"400"_s, 2, 2000, 0, u"rejected"_s}));
}

TEST_F(CallHistoryTest, SemicolonsAndBackslashesInFieldsSurvive)
{
    CallLogEntry entry{0, {}, u"Smith; John \\ Co"_s, u"200@h;transport=tcp"_s, 1, 42, 3, u"a;b\\"_s};
    const QString text = CallHistory::RecordText(entry);
    // Inside a field, a semicolon becomes \; and a backslash becomes \\, so the separators stay
    // unambiguous.
    EXPECT_EQ(text, u"200@h\\;transport=tcp;Smith\\; John \\\\ Co;1;42;3;a\\;b\\\\"_s);
    entry.key = -1;
    // ParseRecord knows no slot, so its key is -1.
    EXPECT_EQ(CallHistory::ParseRecord(text), entry);
    // A value cut at the read limit may end in half an escape; the backslash stays.
    EXPECT_EQ(CallHistory::ParseRecord(u"200;a\\"_s).name, u"a\\"_s);
    // A backslash before any other character is kept as written.
    EXPECT_EQ(CallHistory::ParseRecord(u"C:\\x;n"_s).number, u"C:\\x"_s);
}

TEST_F(CallHistoryTest, FilterHidesRecordsButCallsInProgressStillUpdate)
{
    CallHistory &calls = open();
    calls.AddCall(u"sip:200@sip.example"_s, u"Alice"_s, 1, u"a"_s);
    calls.AddCall(u"sip:300@sip.example"_s, u"Bob"_s, 0, u"b"_s);
    // Filtering ignores case: ALI matches Alice.
    calls.setFilter(u"ALI"_s);
    ASSERT_EQ(calls.count(), 1);
    EXPECT_EQ(calls.entry(0).name, u"Alice"_s);

    // Bob is hidden by the filter yet is still found by its Call-ID.
    calls.SetCallDuration(u"b"_s, 12);
    calls.setFilter(u"30"_s);
    ASSERT_EQ(calls.count(), 1);
    EXPECT_EQ(calls.entry(0).duration, 12);

    // A reload keeps the Call-IDs of the records it finds again.
    calls.LoadCalls();
    calls.SetCallInfo(u"b"_s, u"OK"_s);
    EXPECT_EQ(calls.entry(0).info, u"OK"_s);

    QSignalSpy inserted(&calls, &CallHistory::entryInserted);
    calls.AddCall(u"sip:400@sip.example"_s, u"Carol"_s, 0, u"c"_s);
    // Carol does not match the filter 30, so no row is inserted.
    EXPECT_EQ(inserted.count(), 0);
    calls.setFilter(QString());
    EXPECT_EQ(calls.count(), 3);
}

// One stored record for the sorting tests.
struct Record
{
    QString name;
    QString number;
    int time;
    int duration;
    QString info;
};

// The records in slots 0, 1, ... with the last one written last: the list shows them in reverse.
QString RecordsText(const std::vector<Record> &records)
{
    QString text = u"[Settings]\r\ncallsLastKey=%1\r\n[Calls]\r\n"_s.arg(records.size() - 1);
    for (size_t key = 0; key < records.size(); ++key) {
        const Record &r = records[key];
        // Every record has type 0; only the fields used for sorting vary.
        const CallLogEntry entry{int(key), {}, r.name, r.number, 0, r.time, r.duration, r.info};
        text += u"%1=%2\r\n"_s.arg(key).arg(CallHistory::RecordText(entry));
    }
    return text;
}

// Unsorted, the list shows slots 5, 4, 3, 2, 1, 0.
const std::vector<Record> kSortRecords = {
    {u"bob"_s, u"200"_s, 100, 65, u"OK"_s},
    {u"Alice"_s, u"1000"_s, 200, 5, u"Busy Here"_s},
    {u"alice"_s, u"30"_s, 300, 3725, QString()},
    {u"Bob"_s, u"200"_s, 400, 0, u"OK"_s},
    {u"\u00c9mile"_s, u"4"_s, 500, 600, u"Not Found"_s},
    {u"Alice"_s, u"31"_s, 600, 5, u"OK"_s},
};

TEST_F(CallHistoryTest, SortingOrdersByTheColumnTextOrTheTime)
{
    struct Case
    {
        const char *label;
        std::vector<int> clicks;
        int column;
        bool ascending;
        std::vector<int> keys;
    };
    // Texts compare code unit by code unit: capitals before small letters, "1000" before "30",
    // "10:00" before "1:05"; equal texts keep the newest-first order in both directions.
    const Case cases[] = {
        {"unsorted", {}, -1, true, {5, 4, 3, 2, 1, 0}},
        {"name", {0}, 0, true, {5, 1, 3, 2, 0, 4}},
        {"name descending", {0, 0}, 0, false, {4, 0, 2, 3, 5, 1}},
        {"number", {1}, 1, true, {1, 3, 0, 2, 5, 4}},
        {"number descending", {1, 1}, 1, false, {4, 5, 2, 3, 0, 1}},
        {"time", {2}, 2, true, {0, 1, 2, 3, 4, 5}},
        {"time descending", {2, 2}, 2, false, {5, 4, 3, 2, 1, 0}},
        {"duration text", {3}, 3, true, {3, 5, 1, 4, 2, 0}},
        {"info", {4}, 4, true, {2, 1, 4, 5, 3, 0}},
        {"another column starts ascending", {1, 1, 4}, 4, true, {2, 1, 4, 5, 3, 0}},
        {"a third click ascends again", {0, 0, 0}, 0, true, {5, 1, 3, 2, 0, 4}},
        {"unknown columns change nothing", {1, -1, 5}, 1, true, {1, 3, 0, 2, 5, 4}},
    };
    writeIni(RecordsText(kSortRecords));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CallHistory &calls = open();
        QSignalSpy reset(&calls, &CallHistory::reset);
        for (const int column : c.clicks)
            calls.sortByColumn(column);
        EXPECT_EQ(calls.sortColumn(), c.column);
        EXPECT_EQ(calls.sortAscending(), c.ascending);
        EXPECT_EQ(keys(), c.keys);
        // reset fires once for each click on a valid column, and not at all for -1 or Count.
        EXPECT_EQ(reset.count(), std::count_if(c.clicks.begin(), c.clicks.end(), [](int column) {
                      return column >= 0 && column < CallColumn::Count;
                  }));
    }
}

TEST_F(CallHistoryTest, SortOrderHoldsThroughReloadsFiltersAndChanges)
{
    writeIni(RecordsText(kSortRecords));
    CallHistory &calls = open();
    calls.sortByColumn(CallColumn::Number);
    // Numbers compare as text: 1000, then 200 (slots 3 and 0, newest first), 30, 31 and 4.
    ASSERT_EQ(keys(), (std::vector<int>{1, 3, 0, 2, 5, 4}));

    calls.setFilter(u"3"_s);
    // The filtered rows keep the sorted order.
    EXPECT_EQ(keys(), (std::vector<int>{2, 5}));
    calls.setFilter(QString());
    calls.LoadCalls();
    EXPECT_EQ(keys(), (std::vector<int>{1, 3, 0, 2, 5, 4}));

    // A new call goes on top until the next sort.
    QSignalSpy inserted(&calls, &CallHistory::entryInserted);
    calls.AddCall(u"sip:250@sip.example"_s, u"Zed"_s, 0, u"new"_s);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(keys(), (std::vector<int>{6, 1, 3, 0, 2, 5, 4}));

    // Rows name the records of the sorted list.
    QSignalSpy changed(&calls, &CallHistory::entryChanged);
    calls.SetCallDuration(u"new"_s, 9);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 0);
    QSignalSpy removed(&calls, &CallHistory::entryRemoved);
    // In the shown order 6, 1, 3, 0, 2, 5, 4, rows 2 and 5 are slots 3 and 5.
    calls.deleteCalls({2, 5});
    store->waitForWrites();
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(keys(), (std::vector<int>{6, 1, 0, 2, 4}));
    EXPECT_EQ(stored(u"3"_s), u"null"_s);
    EXPECT_EQ(stored(u"5"_s), u"null"_s);

    calls.sortByColumn(CallColumn::Number);
    // A second click on Number flips to descending: 4, 30, 250, 200, 1000.
    EXPECT_EQ(calls.sortAscending(), false);
    EXPECT_EQ(keys(), (std::vector<int>{4, 2, 6, 0, 1}));

    // The time column orders by the start, not by the place in the list.
    now = 150;
    calls.AddCall(u"sip:260@sip.example"_s, u"Late"_s, 0, u"late"_s);
    ASSERT_EQ(keys().front(), 7);
    calls.sortByColumn(CallColumn::Time);
    // Sorting by a different column starts ascending: times 100, 150 (slot 7), 200, 300, 500, then
    // kNow.
    EXPECT_EQ(keys(), (std::vector<int>{0, 7, 1, 2, 4, 6}));
}

TEST_F(CallHistoryTest, SortingComparesTheShownPartOfLongTexts)
{
    // The two names differ only after the 511th character: they sort as equal.
    const QString common(511, u'x');
    writeIni(RecordsText({{common + u'a', u"1"_s, 1, 0, {}}, {common + u'b', u"2"_s, 2, 0, {}}}));
    CallHistory &calls = open();
    calls.sortByColumn(CallColumn::Name);
    // Equal names keep the newest-first order, so slot 1 leads in both directions.
    EXPECT_EQ(keys(), (std::vector<int>{1, 0}));
    calls.sortByColumn(CallColumn::Name);
    EXPECT_EQ(keys(), (std::vector<int>{1, 0}));
}

TEST(CallColumnTexts, DurationIsMinutesAndSecondsThenHours)
{
    // Zero and negative durations show nothing. Under an hour the text is m:ss, and from an hour
    // on it is h:mm:ss with no limit on hours, so 3725 reads 1:02:05.
    const std::pair<int, const char16_t *> cases[] = {
        {0, u""},         {-5, u""},          {5, u"0:05"},       {65, u"1:05"},        {599, u"9:59"},
        {3599, u"59:59"}, {3600, u"1:00:00"}, {3725, u"1:02:05"}, {36000, u"10:00:00"}, {360000, u"100:00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(CallDurationText(seconds), QString::fromUtf16(text)) << seconds;
}

TEST(CallColumnTexts, TimeShowsTheDateOnlyForOtherDays)
{
    const QLocale locale = QLocale::system();
    const QDate day(2024, 3, 5);
    // now is 23:59:30 local time, so a call at 00:01 counts as the same day, while 23:59 the day
    // before and midnight tomorrow do not.
    const qint64 now = QDateTime(day, QTime(23, 59, 30)).toSecsSinceEpoch();
    const QDateTime morning(day, QTime(0, 1));
    const QDateTime lastNight(day.addDays(-1), QTime(23, 59));
    const QDateTime tomorrow(day.addDays(1), QTime(0, 0));
    EXPECT_EQ(CallTimeText(qint32(morning.toSecsSinceEpoch()), now),
              locale.toString(morning.time(), QLocale::ShortFormat));
    EXPECT_EQ(CallTimeText(qint32(lastNight.toSecsSinceEpoch()), now),
              locale.toString(lastNight, QLocale::ShortFormat));
    EXPECT_EQ(CallTimeText(qint32(tomorrow.toSecsSinceEpoch()), now), locale.toString(tomorrow, QLocale::ShortFormat));

    const CallLogEntry entry{0, {}, u"Ann"_s, u"200"_s, 1, qint32(morning.toSecsSinceEpoch()), 65, u"OK"_s};
    // Columns 0 to 4 are name, number, time, duration and info; the column equal to Count gives an
    // empty text.
    const QString expected[] = {u"Ann"_s, u"200"_s, CallTimeText(entry.time, now), u"1:05"_s, u"OK"_s, QString()};
    for (int column = 0; column <= CallColumn::Count; ++column)
        EXPECT_EQ(CallColumnText(entry, column, now), expected[column]) << column;
}

} // namespace
