#pragma once

#include <QString>

// Values that cross from the engine to the rest of the phone. Windows and logic keep these,
// never engine objects.

enum class CallRole { Caller, Callee };
enum class CallState { Null, Calling, Incoming, Early, Connecting, Confirmed, Disconnected };
enum class MediaStatus { None, Active, LocalHold, RemoteHold, Error };

// A copy of a call's state at one moment; windows and logic keep these, never engine objects.
struct CallSnapshot
{
    int callId = -1;
    CallRole role = CallRole::Caller;
    int accountId = -1;
    QString localAddress;
    QString remoteAddress;
    QString sipCallId;
    CallState state = CallState::Null;
    int lastStatusCode = 0;
    QString lastStatusText;
    MediaStatus mediaStatus = MediaStatus::None;
    int connectDurationSeconds = 0;
    int connectDurationMilliseconds = 0;
    int remoteVideoCount = 0;
    bool hasVideo = false;
};

// The phone's one answer to each question about a call.
// An incoming call that has not been answered yet.
inline bool IsRinging(const CallSnapshot &call)
{
    return call.role == CallRole::Callee && (call.state == CallState::Incoming || call.state == CallState::Early);
}
// Answered and talking (held or not).
inline bool IsConnected(const CallSnapshot &call)
{
    return call.state == CallState::Confirmed;
}
// The connect duration in whole seconds; 500 ms or more count as a full second.
inline int RoundedSeconds(const CallSnapshot &call)
{
    return call.connectDurationSeconds + (call.connectDurationMilliseconds >= 500 ? 1 : 0);
}
// Media flows from this side: the call has media and is not held here.
inline bool MediaActive(const CallSnapshot &call)
{
    return call.mediaStatus != MediaStatus::LocalHold && call.mediaStatus != MediaStatus::None;
}

// The result of an account's last registration transaction, as the status line reads it.
struct AccountInfo
{
    bool valid = false;
    bool hasRegistration = false; // false: the account was added without a registrar
    int statusCode = 0;           // 200 registered; a SIP code on failure; 0 nothing yet
    QString statusText;           // "OK", "In Progress", or the response's phrase
};
