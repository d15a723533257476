#pragma once

#include "sip/engine_types.h"

#include <QString>

// The status line's icons (resource numbers of the status bar and tray icons).
namespace StatusIcon {
inline constexpr int None = -1;
inline constexpr int Idle = 160;
inline constexpr int Online = 174;
inline constexpr int OnlineSecure = 184;
inline constexpr int Away = 152;
inline constexpr int DoNotDisturb = 154;
inline constexpr int IncorrectPassword = 173;
} // namespace StatusIcon

// The presence state of the main window.
namespace PresenceState {
inline constexpr int Online = 1;
inline constexpr int Away = 2;
inline constexpr int DoNotDisturb = 3;
} // namespace PresenceState

// What the status line is decided from: the request and what the engine, the calls and the
// settings say at that moment.
struct StatusFacts
{
    // The request: a text to show (empty or "-" shows the account state), an icon, and whether
    // an authentication failure opens the account editor.
    QString text;
    int icon = StatusIcon::Idle;
    bool openEditorOnAuthFailure = false;

    bool engineRunning = false;
    bool callInProgress = false;
    bool mainAccountValid = false;
    AccountInfo account;
    int presenceState = PresenceState::Online;
    // The active account's `transport` setting, and whether the engine has a TLS transport.
    QString accountTransport;
    bool tlsTransport = false;

    bool autoConference = false; // AC
    bool singleMode = true;
    bool autoAnswerSwitch = false; // AA
    QString autoAnswer;
    bool enableLocalAccount = false;
};

// What the status update does.
struct StatusDecision
{
    // Nothing at all: a call is in progress and shows its own status.
    bool skip = false;
    // Already translated.
    QString text;
    int icon = StatusIcon::Idle;
    // Bring the main window up, as a click on the tray icon does.
    bool raiseWindow = false;
    // Open the account editor with the focus on the password field.
    bool openEditor = false;
    // Registered: turn presence subscriptions on and dial a pending call target.
    bool registered = false;
    bool refreshTray = false;

    bool operator==(const StatusDecision &) const = default;
};

// The status line for the facts: the given text, or the registration state of the main account
// ("Online" by presence, "Connecting...", "Incorrect Password" for 401 and 403, "Idle" without
// registration, the response's phrase otherwise), or "Halcyra" without an engine or account.
StatusDecision DecideStatus(const StatusFacts &facts);
