#pragma once

#include "sip/engine_types.h"

#include <QString>

#include <optional>

// The conversations of the call window as the call logic sees them: plain records, shown by
// the window and kept by it.

// The kinds of a line in a tab's message list.
enum class MessageKind {
    Sent = 0,
    Received = 1,
    Status = 2,
};

// The images a tab can show; -1 (NoImage) shows none.
namespace TabImage {
inline constexpr int NoImage = -1;
inline constexpr int Outgoing = 0;
inline constexpr int Incoming = 1;
inline constexpr int Missed = 2;
inline constexpr int Connected = 3;
inline constexpr int ConnectedSecure = 4;
inline constexpr int Conference = 5;
inline constexpr int ConferenceSecure = 6;
inline constexpr int Unread = 7;
inline constexpr int HeldLocally = 8;
inline constexpr int HeldRemotely = 9;
inline constexpr int HeldRemotelyConference = 10;
inline constexpr int Count = 11;
} // namespace TabImage

// One conversation of the call window: a call, a chat, or both, with the same party.
struct CallTab
{
    QString name;
    // The party's normalized address ("user@host" or the host alone): the tab's key.
    QString address;
    // The pending DTMF text with its leading comma.
    QString dtmfSuffix;
    // From the ";" or "?" that opens them.
    QString uriParameters;
    // The message list as HTML paragraphs, one per line.
    QString messages;
    QString unsentText;
    bool unread = false;
    QString lastStatus;
    qint64 lastStatusTime = 0; // seconds since the epoch
    int callId = -1;
    QString sipCallId;
    // The media status last seen by the media-state handler; none recorded at first.
    std::optional<MediaStatus> mediaStatus;
    // The image the tab shows (TabImage).
    int image = TabImage::NoImage;
};

// The result of FindOrCreateTab. refuseBusy: the party's tab holds another live call, so the
// new call is to be refused with 486 (the caller posts that); tab is then null.
struct TabLookup
{
    CallTab *tab = nullptr;
    bool refuseBusy = false;
};
