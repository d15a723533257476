/*
 * Tests how call-state and other engine messages travel to the window thread as posted Qt events,
 * and how long the per-call record they carry stays alive. `Receiver` handles `UM_CALL_STATE` as a
 * window would. It keeps only weak pointers to each message's record, so tests can see the moment
 * the record is freed without keeping it alive. `CallDataRegistry` holds one record per live call:
 * `PostCallState` attaches to it or drops from it, then queues an event for the receiver. The
 * events are handled only when `sendPostedEvents` runs, so every test must call `Application()`
 * first.
 */
#include "sip/engine_events.h"

#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace {

// Creates the application once, on first use, since posted events need an application object.
// `argc` and `argv` are static because Qt requires them to stay valid for the application's whole
// lifetime.
QCoreApplication &Application()
{
    static int argc = 1;
    static char name[] = "test_engine_events";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// What a handler of UM_CALL_STATE saw: the snapshot and whether its record was still there.
struct Seen
{
    CallState state;
    int callId;
    QString remoteName;
};

// Stands in for the main window: handles UM_CALL_STATE as the real handler does, using only
// the message's own snapshot and record, never the engine.
class Receiver : public QObject
{
public:
    std::vector<Seen> seen;
    // Weak, so that recording a record does not extend its life; `expired()` then shows whether
    // the queued messages were its last owners.
    std::vector<std::weak_ptr<CallData>> records;

    bool event(QEvent *event) override
    {
        if (event->type() != UM_CALL_STATE)
            return QObject::event(event);
        // The type check above is what makes this cast valid; any other event goes to the base
        // class.
        const CallEvent &call = static_cast<CallStateEvent *>(event)->payload();
        records.push_back(call.callData);
        // The remote name is read from the shared record at handling time, not when the message
        // was posted, so a later change to the record shows here.
        seen.push_back({call.snapshot.state, call.callData->callId, call.callData->remoteName});
        return true;
    }
};

// Only the id, state and Call-ID are set. The shared default Call-ID makes repeated posts for one
// id reuse one record.
CallSnapshot Snapshot(int callId, CallState state, const QString &sipCallId = u"c1@host"_s)
{
    CallSnapshot snapshot;
    snapshot.callId = callId;
    snapshot.state = state;
    snapshot.sipCallId = sipCallId;
    return snapshot;
}

TEST(EngineEventsTest, MessageNumbersAreDistinctUserEvents)
{
    const QEvent::Type types[] = {
        UM_REFRESH_STATUS, UM_TRAY_NOTIFY,     UM_INCOMING_CALL, UM_ANSWER_CALL,
        UM_HANGUP_CALL,    UM_CALL_TAB_UPDATE, UM_EDIT_ACCOUNT,  UM_REG_STATE,
        UM_CALL_STATE,     UM_TRANSFER_STATUS, UM_MWI,           UM_CALL_MEDIA_STATE,
        UM_PAGER,          UM_PAGER_STATUS,    UM_BUDDY_STATE,   UM_PLAY_SOUND,
        UM_STOP_TONE,      UM_STATUS_TEXT,     UM_TONES_DONE,    UM_USERS_DIRECTORY_DONE,
        UM_REMOTE_COMMAND, UM_TAB_CLOSE,       UM_DOWNLOAD_DONE, UM_CALL_ARRIVED,
        UM_DTMF_DIGIT,     UM_CALL_INFO,
    };
    std::set<int> numbers;
    for (QEvent::Type type : types) {
        EXPECT_GT(type, QEvent::User);
        numbers.insert(type);
    }
    EXPECT_EQ(numbers.size(), std::size(types));
    EXPECT_EQ(UM_REFRESH_STATUS, 1024 + 258);
    EXPECT_EQ(UM_DOWNLOAD_DONE, 1024 + 299);
    // Types that Qt hands out at run time come from the top of the range.
    EXPECT_EQ(numbers.count(QEvent::registerEventType()), 0u);
}

TEST(EngineEventsTest, RegistryAttachesOneRecordPerCall)
{
    struct Case
    {
        const char *name;
        // (call id, SIP Call-ID) in the order the callbacks see them.
        std::vector<std::pair<int, QString>> attaches;
        // Whether the last attach returned the same record as the first.
        bool sameRecord;
        std::size_t records;
    };
    const Case cases[] = {
        {"the same call again", {{0, u"a"_s}, {0, u"a"_s}}, true, 1},
        {"two calls in parallel", {{0, u"a"_s}, {1, u"b"_s}}, false, 2},
        {"a record left on a reused id by another call is replaced", {{0, u"a"_s}, {0, u"b"_s}}, false, 1},
        {"a record made before the Call-ID was known is kept", {{0, {}}, {0, u"a"_s}}, true, 1},
        {"a later report without Call-ID keeps the record", {{0, u"a"_s}, {0, {}}}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registry per case, so `records` counts only that case's attaches.
        CallDataRegistry registry;
        std::shared_ptr<CallData> first;
        std::shared_ptr<CallData> last;
        for (const auto &[callId, sipCallId] : c.attaches) {
            last = registry.attach(callId, sipCallId);
            if (!first)
                first = last;
            EXPECT_EQ(last->callId, callId);
        }
        // Compares pointer identity: true only when the registry handed back the very same record.
        EXPECT_EQ(first == last, c.sameRecord);
        EXPECT_EQ(registry.size(), c.records);
    }
}

TEST(EngineEventsTest, RecordOutlivesTheCallUntilTheDisconnectedHandler)
{
    Application();
    Receiver receiver;
    CallDataRegistry registry;
    // The call connects and ends before the window thread handles either message.
    PostCallState(&receiver, registry, Snapshot(3, CallState::Confirmed));
    // The record is changed after the first post, so both queued messages can only show this name
    // if they share one record.
    registry.find(3)->remoteName = u"Bob"_s;
    PostCallState(&receiver, registry, Snapshot(3, CallState::Disconnected));
    EXPECT_EQ(registry.size(), 0u) << "the disconnected callback takes the record off the call";
    EXPECT_TRUE(receiver.seen.empty()) << "callbacks only post";

    // Delivers the receiver's queued events synchronously on this thread, in posting order.
    QCoreApplication::sendPostedEvents(&receiver);

    ASSERT_EQ(receiver.seen.size(), 2u);
    EXPECT_EQ(receiver.seen[0].state, CallState::Confirmed);
    EXPECT_EQ(receiver.seen[0].remoteName, u"Bob"_s);
    EXPECT_EQ(receiver.seen[1].state, CallState::Disconnected);
    EXPECT_EQ(receiver.seen[1].remoteName, u"Bob"_s) << "both messages carry the same record";
    // Once the registry dropped the record, the two queued events were its only owners; both have
    // now been handled and destroyed.
    EXPECT_TRUE(receiver.records[1].expired()) << "freed once the disconnected handler is done";
}

TEST(EngineEventsTest, RecordIsKeptWhileTheCallLives)
{
    Application();
    Receiver receiver;
    CallDataRegistry registry;
    PostCallState(&receiver, registry, Snapshot(0, CallState::Calling));
    PostCallState(&receiver, registry, Snapshot(1, CallState::Incoming, u"c2@host"_s));
    QCoreApplication::sendPostedEvents(&receiver);

    ASSERT_EQ(receiver.records.size(), 2u);
    EXPECT_FALSE(receiver.records[0].expired());
    EXPECT_NE(receiver.records[0].lock(), receiver.records[1].lock());
    // With no disconnect, the registry still owns call 0's record, and it is the same object the
    // message carried.
    EXPECT_EQ(registry.find(0), receiver.records[0].lock());
}

TEST(EngineEventsTest, PostsNothingForTheNullStateOrWithoutReceiver)
{
    Application();
    Receiver receiver;
    CallDataRegistry registry;
    PostCallState(&receiver, registry, Snapshot(0, CallState::Null));
    // A null receiver posts nothing and also leaves no record attached, as the size check below
    // shows.
    PostCallState(nullptr, registry, Snapshot(1, CallState::Calling));
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(receiver.seen.empty());
    EXPECT_EQ(registry.size(), 0u);
}

TEST(EngineEventsTest, QueuedMessagesFreeTheirPayloadWhenTheReceiverGoes)
{
    Application();
    CallDataRegistry registry;
    std::weak_ptr<CallData> record = registry.attach(0, u"c1@host"_s);
    {
        Receiver receiver;
        PostCallState(&receiver, registry, Snapshot(0, CallState::Disconnected));
        // A second kind of message, owning its text, is queued beside the call-state one; both are
        // dropped with the receiver.
        PostUm(&receiver, std::make_unique<StatusTextEvent>(std::make_unique<QString>(u"Online"_s)));
        EXPECT_FALSE(record.expired()) << "the queued message holds the record";
    }
    // The receiver's queued messages were deleted with it, unhandled.
    EXPECT_TRUE(record.expired());
}

} // namespace
