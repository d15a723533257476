#include "app/remote_command.h"
#include "app/single_instance.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Action
{
    QString name;
    QString first;
    QString second;
};

class RecordingTarget : public RemoteCommandTarget
{
public:
    bool running = false;
    CallTargetFacts facts;
    std::vector<Action> actions;

    bool engineRunning() const override { return running; }
    CallTargetFacts callTargetFacts() const override { return facts; }
    void hideMainWindow() override { add(u"hide"_s); }
    void showDialer() override { add(u"dialer"_s); }
    void exitApplication() override { add(u"exit"_s); }
    void postCommand(const QString &text) override { add(u"post"_s, text); }
    void answerFirstRinging() override { add(u"answer"_s); }
    void hangUpActiveCalls() override { add(u"hangup"_s); }
    void cancelOutgoingCalls() override { add(u"cancel"_s); }
    void toggleHold() override { add(u"hold"_s); }
    void transferCall(const QString &target) override { add(u"transfer"_s, target); }
    void sendDtmf(const QString &digits) override { add(u"dtmf"_s, digits); }
    void call(const QString &number) override { add(u"call"_s, number); }
    void sendMessage(const QString &number, const QString &message) override { add(u"message"_s, number, message); }
    void toggleMicrophoneMute() override { add(u"micmute"_s); }
    void toggleSpeakerMute() override { add(u"speakmute"_s); }
    void microphoneUp() override { add(u"micup"_s); }
    void microphoneDown() override { add(u"micdown"_s); }
    void speakerUp() override { add(u"speakup"_s); }
    void speakerDown() override { add(u"speakdown"_s); }

private:
    void add(const QString &name, const QString &first = {}, const QString &second = {})
    {
        actions.push_back({name, first, second});
    }
};

// The texts that may run each action without an argument: a call target never turns into one.
QStringList TextsFor(const QString &action)
{
    if (action == u"exit")
        return {u"/exit"_s};
    if (action == u"answer")
        return {u"/answer"_s, u"cvne:answer"_s};
    if (action == u"hangup")
        return {u"/hangupall"_s, u"cvne:hangupall"_s};
    if (action == u"cancel")
        return {u"/hangupcalling"_s};
    if (action == u"hide")
        return {u"cvne:minimize"_s};
    return {u"cvne:"_s + action};
}

bool IsCallTarget(const QString &number)
{
    return !number.isEmpty() && number == number.trimmed() && !number.contains(u' ');
}

// A call or a message goes to a trimmed number without blanks, and a message is never empty.
void CheckCallTargets(const std::vector<Action> &actions, size_t from)
{
    for (size_t i = from; i < actions.size(); ++i) {
        const Action &action = actions[i];
        if (action.name == u"call" && !IsCallTarget(action.first))
            __builtin_trap();
        if (action.name == u"message"
            && (!IsCallTarget(action.first) || action.second.isEmpty() || action.second != action.second.trimmed()))
            __builtin_trap();
    }
}

void CheckCommand(const QString &text, const RecordingTarget &target, const RemoteControl &control)
{
    const QString command = CleanRemoteCommand(text);
    std::vector<Action> acts;
    for (const Action &action : target.actions) {
        if (action.name != u"dialer")
            acts.push_back(action);
    }
    // One text does one thing at most, and a waiting target does nothing yet.
    if (acts.size() > 1 || (!control.pendingCallTarget().isEmpty() && !acts.empty()))
        __builtin_trap();
    if (!control.pendingCallTarget().isEmpty() && control.pendingCallTarget().trimmed().isEmpty())
        __builtin_trap();
    CheckCallTargets(target.actions, 0);
    if (acts.empty())
        return;
    const Action &action = acts.front();
    if (action.name == u"post")
        __builtin_trap();
    if (action.name == u"transfer") {
        if (action.first.isEmpty()
            || (command != u"/transfer:"_s + action.first && command != u"cvne:transfer_"_s + action.first))
            __builtin_trap();
    } else if (action.name == u"dtmf") {
        if (action.first.isEmpty() || command != u"/dtmf:"_s + action.first)
            __builtin_trap();
    } else if (action.name != u"call" && action.name != u"message") {
        if (!TextsFor(action.name).contains(command))
            __builtin_trap();
    }
}

} // namespace

// The first byte sets the facts the commands depend on, the second the request mode and whether
// the start is silent; the rest, read as UTF-8, is a text as a second start, another program or a
// link hands it over. Every action it leads to must be the one its text names, and a call target
// never runs a command.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t flags = data[0];
    const int mode = data[1] & 0x03;
    const bool silent = data[1] & 0x04;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    RecordingTarget target;
    target.running = flags & 0x01;
    target.facts.accountId = flags & 0x02 ? 1 : 0;
    target.facts.localAccountExists = flags & 0x04;
    target.facts.enableLocalAccount = flags & 0x08;
    target.facts.accountValid = flags & 0x10;
    target.facts.server = flags & 0x20 ? u"sip.test"_s : QString();
    target.facts.lastRegistrationStatus = flags & 0x40 ? 200 : 0;

    RemoteControl control(target);
    control.ExecuteCommand(text);
    CheckCommand(text, target, control);

    // Once the account registers, the waiting target is called or messaged, and forgotten.
    const size_t before = target.actions.size();
    control.dialPendingCallTarget();
    if (!control.pendingCallTarget().isEmpty() || target.actions.size() - before > 1)
        __builtin_trap();
    CheckCallTargets(target.actions, before);

    // A request of another process: answered 0 or 1, and a queued text is queued as it came.
    const size_t beforeRequest = target.actions.size();
    const int answer = control.acceptRequest(mode, text);
    if (answer != 0 && answer != 1)
        __builtin_trap();
    const bool posted = target.actions.size() > beforeRequest && target.actions[beforeRequest].name == u"post";
    if (posted != (mode == 2 && target.running && !text.isEmpty()))
        __builtin_trap();
    if (posted && target.actions[beforeRequest].first != text)
        __builtin_trap();

    // Without a running instance a start either runs or ends; it never hands anything over.
    const StartupAction first = DecideStartup(text, false, silent);
    if (first != StartupAction::RunInstance && first != StartupAction::EndQuietly)
        __builtin_trap();
    DecideStartup(text, true, silent);
    return 0;
}
