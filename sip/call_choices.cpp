#include "sip/call_choices.h"

#include <optional>

CallChoices DecideCallChoices(const CallChoiceFacts &current, const std::vector<CallChoiceFacts> &others)
{
    CallChoices choices;
    const bool currentConnected = IsConnected(current.snapshot);
    choices.blindTransfer = !current.inConference;

    // A connected call that already holds a conference stands for all of its members.
    std::optional<int> representative;
    for (const CallChoiceFacts &other : others) {
        const int otherId = other.snapshot.callId;
        if (otherId == current.snapshot.callId)
            continue;
        const bool otherConnected = IsConnected(other.snapshot);
        if ((other.snapshot.role == CallRole::Callee || otherConnected) && !current.inConference && !other.inConference)
            choices.attendedTargets.push_back(otherId);
        if (!currentConnected || !otherConnected)
            continue;
        if (!other.inConference) {
            choices.mergeTargets.push_back({otherId, false});
        } else if (!current.inConference && !representative) {
            choices.mergeTargets.push_back({otherId, true});
            representative = otherId;
        }
    }
    if (!current.inConference && representative && choices.mergeTargets.size() > 1)
        choices.mergeTargets = {{*representative, true}};

    choices.invite = currentConnected && (current.inConference || !representative);
    choices.separate = current.inConference;
    choices.disconnectMember = current.inConference;
    return choices;
}
