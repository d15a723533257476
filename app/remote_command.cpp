/*
 * Turns remote-control texts into actions on a RemoteCommandTarget. ExecuteCommand trims and
 * unquotes the text, hands "cvne:" commands to executeCommandScheme, matches the slash commands,
 * and treats anything else as a call target for HandleCallTarget. HandleCallTarget shows the
 * dialer, strips one call scheme and asks DecideCallTarget what to do with the target. It may
 * message or call now, keep the target in m_pendingCallTarget until dialPendingCallTarget runs
 * after registration, or drop it. Before any of this, acceptRequest lets DecideRemoteRequest
 * choose whether a request from another process is run, posted or ignored.
 */
#include "app/remote_command.h"

#include <QStringView>

#include <array>
#include <utility>

namespace {

// The last registration status that an account with a server must report before a target is acted
// on at once.
constexpr int kRegisteredStatus = 200;

// The "cvne:" commands without an argument.
using Action = void (RemoteCommandTarget::*)();
// Pairs a "cvne:" word with the target method it calls. executeCommandScheme compares the word
// exactly, so letter case matters.
struct SchemeCommand
{
    QStringView name;
    Action action;
};
constexpr std::array kSchemeCommands{
    SchemeCommand{u"minimize", &RemoteCommandTarget::hideMainWindow},
    SchemeCommand{u"hangupall", &RemoteCommandTarget::hangUpActiveCalls},
    SchemeCommand{u"hold", &RemoteCommandTarget::toggleHold},
    SchemeCommand{u"micmute", &RemoteCommandTarget::toggleMicrophoneMute},
    SchemeCommand{u"speakmute", &RemoteCommandTarget::toggleSpeakerMute},
    SchemeCommand{u"micup", &RemoteCommandTarget::microphoneUp},
    SchemeCommand{u"micdown", &RemoteCommandTarget::microphoneDown},
    SchemeCommand{u"speakup", &RemoteCommandTarget::speakerUp},
    SchemeCommand{u"speakdown", &RemoteCommandTarget::speakerDown},
};

// StripCallScheme tries these in order and removes only the first match, so "sip:tel:100" becomes
// "tel:100".
constexpr std::array<QStringView, 3> kCallSchemes{u"tel:", u"sip:", u"callto:"};
constexpr QStringView kCommandScheme = u"cvne:";
// For example, "cvne:transfer_200" transfers to "200"; kTransfer is the slash form, as in
// "/transfer:200".
constexpr QStringView kSchemeTransfer = u"transfer_";
constexpr QStringView kDtmf = u"/dtmf:";
constexpr QStringView kTransfer = u"/transfer:";

} // namespace

// An account id below 1 stands for the local account: act when it exists, wait while it is enabled
// but missing, and drop the target otherwise. A real account acts only when its engine account is
// valid and it either has no server or last registered with kRegisteredStatus. A server with any
// other status, such as 0, keeps the target pending.
CallTargetDisposition DecideCallTarget(const CallTargetFacts &facts)
{
    if (facts.accountId < 1) {
        if (facts.localAccountExists)
            return CallTargetDisposition::ActNow;
        return facts.enableLocalAccount ? CallTargetDisposition::KeepPending : CallTargetDisposition::Drop;
    }
    const bool ready
        = facts.accountValid && (facts.server.isEmpty() || facts.lastRegistrationStatus == kRegisteredStatus);
    return ready ? CallTargetDisposition::ActNow : CallTargetDisposition::KeepPending;
}

// A stopped engine or an empty text is ignored before the mode is looked at, so mode 1 with the
// engine stopped is ignored.
RemoteRequest DecideRemoteRequest(int mode, bool engineStarted, const QString &text)
{
    if (!engineStarted || text.isEmpty())
        return RemoteRequest::Ignore;
    switch (mode) {
    case 1: return RemoteRequest::ExecuteNow;
    case 2: return RemoteRequest::Post;
    default: return RemoteRequest::Ignore;
    }
}

// Trimming comes first, so ` "tel:100" ` becomes tel:100. Only the outer pair of quotes goes, and
// inner quotes stay.
QString CleanRemoteCommand(const QString &text)
{
    QString command = text.trimmed();
    // A lone quote is both the first and the last character, yet not a quoted text.
    if (command.size() >= 2 && command.startsWith(u'"') && command.endsWith(u'"'))
        command = command.mid(1, command.size() - 2);
    return command;
}

QString StripCallScheme(const QString &text)
{
    for (const QStringView scheme : kCallSchemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            return text.mid(scheme.size());
    }
    return text;
}

// Only the first blank splits. "100 hello there" gives the number "100" and the message "hello
// there". "100 " gives an empty message, so the target is called.
MessageOrCallParts SplitMessageOrCall(const QString &text)
{
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return {text.trimmed(), {}};
    return {text.left(blank).trimmed(), text.mid(blank + 1).trimmed()};
}

RemoteControl::RemoteControl(RemoteCommandTarget &target)
    : m_target(target)
{ }

// Returns 1 only for an ignored request, which tells the sender to bring the window forward. The
// final return covers a value outside the switch.
int RemoteControl::acceptRequest(int mode, const QString &text)
{
    switch (DecideRemoteRequest(mode, m_target.engineRunning(), text)) {
    case RemoteRequest::Ignore: return 1;
    case RemoteRequest::ExecuteNow: ExecuteCommand(text); return 0;
    case RemoteRequest::Post: m_target.postCommand(text); return 0;
    }
    return 1;
}

// "cvne:" is checked before the slash commands, and all matches are case-sensitive. Any text that
// matches nothing, including an unknown slash text, becomes a call target.
bool RemoteControl::ExecuteCommand(const QString &text)
{
    const QString command = CleanRemoteCommand(text);
    if (command.isEmpty())
        return false;
    if (command.startsWith(kCommandScheme)) {
        executeCommandScheme(command.mid(kCommandScheme.size()));
        return false;
    }

    if (command == u"/answer") {
        if (m_target.engineRunning())
            m_target.answerFirstRinging();
    } else if (command == u"/hangupall") {
        m_target.hangUpActiveCalls();
    } else if (command == u"/hangupcalling") {
        m_target.cancelOutgoingCalls();
    } else if (command == u"/exit") {
        m_target.exitApplication();
    } else if (command == u"/minimized" || command == u"/hidden") {
        // Start-up modes: a running instance stays as it is.
    } else if (command.startsWith(kDtmf)) {
        // "/dtmf:" with no digits sends nothing.
        if (const QString digits = command.mid(kDtmf.size()); !digits.isEmpty())
            m_target.sendDtmf(digits);
    } else if (command.startsWith(kTransfer)) {
        if (const QString target = command.mid(kTransfer.size()); !target.isEmpty())
            m_target.transferCall(target);
    } else {
        HandleCallTarget(command);
    }
    return false;
}

// command is the text after "cvne:". An unknown word is a call target, so "cvne:100" messages or
// calls 100.
void RemoteControl::executeCommandScheme(const QString &command)
{
    if (command.isEmpty())
        return;
    if (command == u"answer") {
        if (m_target.engineRunning())
            m_target.answerFirstRinging();
        return;
    }
    if (command.startsWith(kSchemeTransfer)) {
        if (const QString target = command.mid(kSchemeTransfer.size()); !target.isEmpty())
            m_target.transferCall(target);
        return;
    }
    for (const SchemeCommand &known : kSchemeCommands) {
        if (command == known.name) {
            (m_target.*known.action)();
            return;
        }
    }
    HandleCallTarget(command);
}

// The dialer is shown even when the target turns out empty or is dropped.
void RemoteControl::HandleCallTarget(const QString &text)
{
    m_target.showDialer();
    const QString target = StripCallScheme(text);
    // An empty target would only replace one that is waiting.
    if (target.trimmed().isEmpty())
        return;
    // The facts are read afresh on each call. A KeepPending target replaces any earlier pending
    // one.
    switch (DecideCallTarget(m_target.callTargetFacts())) {
    case CallTargetDisposition::ActNow: messageOrCall(target); break;
    case CallTargetDisposition::KeepPending: m_pendingCallTarget = target; break;
    case CallTargetDisposition::Drop: break;
    }
}

void RemoteControl::dialPendingCallTarget()
{
    // The pending target is cleared before it is acted on, so it is used at most once.
    const QString target = std::exchange(m_pendingCallTarget, QString());
    if (!target.isEmpty())
        messageOrCall(target);
}

void RemoteControl::messageOrCall(const QString &text)
{
    const MessageOrCallParts parts = SplitMessageOrCall(text);
    // A text that starts with a blank yields an empty number and does nothing.
    if (parts.number.isEmpty())
        return;
    if (parts.message.isEmpty())
        m_target.call(parts.number);
    else
        m_target.sendMessage(parts.number, parts.message);
}
