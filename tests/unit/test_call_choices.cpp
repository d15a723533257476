#include "sip/call_choices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CallChoiceFacts Facts(int id, CallRole role, CallState state, bool inConference)
{
    CallChoiceFacts facts;
    facts.snapshot.callId = id;
    facts.snapshot.role = role;
    facts.snapshot.state = state;
    facts.inConference = inConference;
    return facts;
}

constexpr CallRole In = CallRole::Callee;
constexpr CallRole Out = CallRole::Caller;
constexpr CallState Up = CallState::Confirmed;
constexpr CallState Ringing = CallState::Incoming;
constexpr CallState Dialing = CallState::Calling;

struct Case
{
    const char *name;
    CallChoiceFacts current;
    std::vector<CallChoiceFacts> others;
    bool blindTransfer;
    std::vector<int> attended;
    std::vector<MergeChoice> merge;
    bool invite;
    bool separate;
};

TEST(CallChoices, FollowTheTransferAndConferenceRules)
{
    const Case cases[] = {
        {"one call alone", Facts(0, Out, Up, false), {}, true, {}, {}, true, false},
        {"two connected calls",
         Facts(0, Out, Up, false),
         {Facts(1, In, Up, false)},
         true,
         {1},
         {{1, false}},
         true,
         false},
        {"a call ringing in is a transfer target, not a merge",
         Facts(0, Out, Up, false),
         {Facts(1, In, Ringing, false)},
         true,
         {1},
         {},
         true,
         false},
        {"a call still dialing is neither",
         Facts(0, Out, Up, false),
         {Facts(1, Out, Dialing, false)},
         true,
         {},
         {},
         true,
         false},
        {"a current call not connected merges nothing",
         Facts(0, Out, Dialing, false),
         {Facts(1, In, Up, false)},
         true,
         {1},
         {},
         false,
         false},
        {"a conference counts once, by one member",
         Facts(0, Out, Up, false),
         {Facts(1, In, Up, true), Facts(2, In, Up, true)},
         true,
         {},
         {{1, true}},
         false,
         false},
        {"a conference beside a plain call is offered alone",
         Facts(0, Out, Up, false),
         {Facts(1, In, Up, false), Facts(2, In, Up, true)},
         true,
         {1},
         {{2, true}},
         false,
         false},
        {"a member is not transferred and separates",
         Facts(0, Out, Up, true),
         {Facts(1, In, Up, true), Facts(2, In, Up, false)},
         false,
         {},
         {{2, false}},
         true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CallChoices choices = DecideCallChoices(c.current, c.others);
        EXPECT_EQ(choices.blindTransfer, c.blindTransfer);
        EXPECT_EQ(choices.attendedTargets, c.attended);
        EXPECT_TRUE(choices.mergeTargets == c.merge);
        EXPECT_EQ(choices.invite, c.invite);
        EXPECT_EQ(choices.separate, c.separate);
        EXPECT_EQ(choices.disconnectMember, c.separate);
    }
}

} // namespace
