#pragma once

#include "sip/engine_types.h"

#include <vector>

// A call as the transfer and conference choices see it.
struct CallChoiceFacts
{
    CallSnapshot snapshot;
    bool inConference = false;
};

// One entry of the merge choices: the call, or a conference member standing for its whole
// conference.
struct MergeChoice
{
    int callId = -1;
    bool wholeConference = false;

    bool operator==(const MergeChoice &) const = default;
};

// What the call window offers for its current call.
struct CallChoices
{
    bool blindTransfer = false;
    // Calls the current one can be transferred to (attended), in the engine's order.
    std::vector<int> attendedTargets;
    std::vector<MergeChoice> mergeTargets;
    bool invite = false;
    bool separate = false;
    bool disconnectMember = false;
};

// The transfer and conference rules: a call in a conference is not transferred; attended transfer
// goes to another call that rang in or is connected, neither in a conference; merging takes two
// connected calls, and a connected conference counts once, by one of its members; inviting needs
// a connected call that is in the conference or has none beside it.
CallChoices DecideCallChoices(const CallChoiceFacts &current, const std::vector<CallChoiceFacts> &others);
