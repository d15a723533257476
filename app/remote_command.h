#pragma once

#include <QString>

// Whether the active account can take a call target now.
struct CallTargetFacts
{
    int accountId = 0;
    // The engine's local (IP) account exists.
    bool localAccountExists = false;
    bool enableLocalAccount = false;
    // The active account's engine account is valid.
    bool accountValid = false;
    QString server;
    int lastRegistrationStatus = 0;
};

// What the remote control commands act on. The main window and the call logic implement it;
// every call comes on the GUI thread.
class RemoteCommandTarget
{
public:
    virtual ~RemoteCommandTarget() = default;

    // Facts the commands depend on.
    virtual bool engineRunning() const = 0;
    virtual CallTargetFacts callTargetFacts() const = 0;

    // Window actions.
    virtual void hideMainWindow() = 0;
    // Select the dialer page and bring the main window up as a click on the tray icon does.
    virtual void showDialer() = 0;
    virtual void exitApplication() = 0;
    // Queue the text to be executed later on the GUI thread (the remote-command message).
    virtual void postCommand(const QString &text) = 0;

    // Calls.
    virtual void answerFirstRinging() = 0;
    // Every call except ringing incoming ones, held calls included.
    virtual void hangUpActiveCalls() = 0;
    // Outgoing calls that are not yet connected.
    virtual void cancelOutgoingCalls() = 0;
    // Hold or resume the call of the call window's current tab.
    virtual void toggleHold() = 0;
    // Blind transfer of the current tab's call.
    virtual void transferCall(const QString &target) = 0;
    // The dialer's Send DTMF with force off: sends, or queues digits that end in "?".
    virtual void sendDtmf(const QString &digits) = 0;
    // Show the number in the dialer and call it, without video, through the dial plan.
    virtual void call(const QString &number) = 0;
    // A text message to the number, without opening a tab.
    virtual void sendMessage(const QString &number, const QString &message) = 0;

    // The dialer panel's level controls.
    virtual void toggleMicrophoneMute() = 0;
    virtual void toggleSpeakerMute() = 0;
    virtual void microphoneUp() = 0;
    virtual void microphoneDown() = 0;
    virtual void speakerUp() = 0;
    virtual void speakerDown() = 0;
};

enum class CallTargetDisposition {
    ActNow,      // message or call at once
    KeepPending, // dial once the account has registered
    Drop,
};
CallTargetDisposition DecideCallTarget(const CallTargetFacts &facts);

// A request from another process: mode 1 runs at once, mode 2 is queued. Anything is ignored
// while the engine is not started, and so are an empty text and an unknown mode; the sender
// brings the window forward only for an ignored request.
enum class RemoteRequest { Ignore, ExecuteNow, Post };
RemoteRequest DecideRemoteRequest(int mode, bool engineStarted, const QString &text);

// Trimmed, and without the double quotes a link handler puts around the whole text.
QString CleanRemoteCommand(const QString &text);
// The text without one leading "tel:", "sip:" or "callto:" (any letter case).
QString StripCallScheme(const QString &text);

// A call target split at its first blank into a number and a message, both trimmed.
struct MessageOrCallParts
{
    QString number;
    QString message;
};
MessageOrCallParts SplitMessageOrCall(const QString &text);

// Reads the texts that arrive from the command line, from another process and from links, and
// carries them out on the target. A link's text is used as given: it is never percent-decoded
// and never interpreted a second time, so a call target cannot turn into a command. Keeps the
// call target that waits for registration. Lives on the GUI thread.
class RemoteControl
{
public:
    explicit RemoteControl(RemoteCommandTarget &target);

    // Answers a request from another process (0, or 1 to bring the window forward) and runs or
    // posts the text.
    int acceptRequest(int mode, const QString &text);
    // Carries out one command text. Always returns false.
    bool ExecuteCommand(const QString &text);
    // Shows the dialer and messages or calls the target, now or once the account is ready.
    void HandleCallTarget(const QString &text);

    // The call target waiting for the account to register; empty when none.
    const QString &pendingCallTarget() const { return m_pendingCallTarget; }
    // The account has registered: acts on the pending target, if any, and forgets it.
    void dialPendingCallTarget();
    void clearPendingCallTarget() { m_pendingCallTarget.clear(); }

private:
    void executeCommandScheme(const QString &command);
    void messageOrCall(const QString &text);

    RemoteCommandTarget &m_target;
    QString m_pendingCallTarget;
};
