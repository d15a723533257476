#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A caller that gives up before an answer, seen through the engine's call callbacks: the
// translation of live liblinphone states, the call ids and the references held per call.
TEST(EngineIncomingCallTest, CancelledCallsAreAnnouncedThenEndWith487)
{
    const QTemporaryDir data;
    const int port = EngineTest::FreePorts(25500);
    ASSERT_GT(port, 0);
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(EngineTest::LoopbackConfig(data.path(), port)));
    EngineAccountConfig local;
    local.identity = u"<sip:alice@127.0.0.1>"_s;
    local.lowerPriority = true;
    const int localId = engine.addAccount(local, true, nullptr);
    ASSERT_EQ(localId, 0);

    std::vector<int> incoming;
    std::vector<CallSnapshot> states;
    Engine::Callbacks callbacks;
    callbacks.onCallState = [&states](const CallSnapshot &snapshot) { states.push_back(snapshot); };
    callbacks.onIncomingCall = [&incoming](int callId) { incoming.push_back(callId); };
    engine.setCallbacks(std::move(callbacks));

    // Two calls one after the other: the second, placed once the first is released, gets the
    // first one's id again. Each call's end is waited for, not a time: on a loaded machine the
    // release comes well after sipp has had its 487.
    for (std::size_t call = 1; call <= 2; ++call) {
        EngineTest::SippPeer caller(u"invite_cancel_uac.xml"_s, {u"127.0.0.1:%1"_s.arg(port), u"-m"_s, u"1"_s});
        ASSERT_TRUE(caller.start(25520)) << caller.logs().toStdString();
        EXPECT_EQ(caller.waitForExit(engine, 20000), 0) << caller.logs().toStdString();
        EXPECT_TRUE(
            EngineTest::IterateUntil({&engine}, [&] { return states.size() >= call && engine.callIds().empty(); }));
    }

    EXPECT_EQ(incoming, (std::vector<int>{0, 0}));
    ASSERT_EQ(states.size(), 2u);
    for (const CallSnapshot &state : states) {
        EXPECT_EQ(state.callId, 0);
        EXPECT_EQ(state.role, CallRole::Callee);
        EXPECT_EQ(state.state, CallState::Disconnected);
        EXPECT_EQ(state.lastStatusCode, 487);
        EXPECT_EQ(state.mediaStatus, MediaStatus::None);
        EXPECT_EQ(state.accountId, localId);
        EXPECT_TRUE(state.remoteAddress.contains(u"sip:sipp@127.0.0.1"_s)) << state.remoteAddress.toStdString();
        EXPECT_TRUE(state.remoteAddress.contains(u"Sipp Caller"_s)) << state.remoteAddress.toStdString();
        EXPECT_FALSE(state.sipCallId.isEmpty());
        EXPECT_EQ(state.connectDurationSeconds, 0);
    }
    EXPECT_NE(states.front().sipCallId, states.back().sipCallId);
}

} // namespace
