#include "sip/linphone_engine.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr LinphoneCallDir Out = LinphoneCallOutgoing;
constexpr LinphoneCallDir In = LinphoneCallIncoming;
constexpr LinphoneMediaDirection SendRecv = LinphoneMediaDirectionSendRecv;
constexpr LinphoneMediaDirection SendOnly = LinphoneMediaDirectionSendOnly;
constexpr LinphoneMediaDirection RecvOnly = LinphoneMediaDirectionRecvOnly;
constexpr LinphoneMediaDirection Inactive = LinphoneMediaDirectionInactive;
constexpr LinphoneMediaDirection NoMedia = LinphoneMediaDirectionInvalid;

struct CallCase
{
    const char *name;
    CallFacts facts;
    CallRole role;
    CallState state;
    MediaStatus media;
    int code;
    QString text;
};

CallFacts Facts(LinphoneCallState state, LinphoneCallDir direction, LinphoneMediaDirection audio, int code = 0,
                QString phrase = {}, LinphoneReason reason = LinphoneReasonNone, bool wasConnected = false)
{
    return CallFacts{state, direction, audio, code, std::move(phrase), reason, wasConnected};
}

CallFacts NameUnresolved(CallFacts facts)
{
    facts.nameUnresolved = true;
    return facts;
}

void ExpectSnapshot(const CallCase &c)
{
    SCOPED_TRACE(c.name);
    const CallSnapshot snapshot = TranslateCallState(c.facts);
    EXPECT_EQ(snapshot.role, c.role);
    EXPECT_EQ(snapshot.state, c.state);
    EXPECT_EQ(snapshot.mediaStatus, c.media);
    EXPECT_EQ(snapshot.lastStatusCode, c.code);
    EXPECT_EQ(snapshot.lastStatusText, c.text);
    // The adapter fills the ids from the live call.
    EXPECT_EQ(snapshot.callId, -1);
}

TEST(CallSnapshotTest, SetUpStatesFollowTheDialog)
{
    const CallCase cases[] = {
        {"idle",
         Facts(LinphoneCallStateIdle, Out, NoMedia),
         CallRole::Caller,
         CallState::Null,
         MediaStatus::None,
         0,
         {}},
        {"outgoing init",
         Facts(LinphoneCallStateOutgoingInit, Out, SendRecv),
         CallRole::Caller,
         CallState::Calling,
         MediaStatus::None,
         0,
         {}},
        {"trying", Facts(LinphoneCallStateOutgoingProgress, Out, SendRecv), CallRole::Caller, CallState::Calling,
         MediaStatus::None, 100, u"Trying"_s},
        // Ringback plays only for 180 without media.
        {"ringing", Facts(LinphoneCallStateOutgoingRinging, Out, SendRecv), CallRole::Caller, CallState::Early,
         MediaStatus::None, 180, u"Ringing"_s},
        {"outgoing early media", Facts(LinphoneCallStateOutgoingEarlyMedia, Out, SendRecv), CallRole::Caller,
         CallState::Early, MediaStatus::Active, 183, u"Session Progress"_s},
        {"incoming",
         Facts(LinphoneCallStateIncomingReceived, In, SendRecv),
         CallRole::Callee,
         CallState::Incoming,
         MediaStatus::None,
         0,
         {}},
        {"incoming early media", Facts(LinphoneCallStateIncomingEarlyMedia, In, SendRecv), CallRole::Callee,
         CallState::Early, MediaStatus::Active, 183, u"Session Progress"_s},
        {"early update", Facts(LinphoneCallStateEarlyUpdating, Out, SendRecv), CallRole::Caller, CallState::Early,
         MediaStatus::None, 183, u"Session Progress"_s},
        {"callee connected", Facts(LinphoneCallStateConnected, In, SendRecv), CallRole::Callee, CallState::Connecting,
         MediaStatus::Active, 200, u"OK"_s},
        {"caller connected", Facts(LinphoneCallStateConnected, Out, SendRecv), CallRole::Caller, CallState::Connecting,
         MediaStatus::Active, 200, u"OK"_s},
        {"streams running", Facts(LinphoneCallStateStreamsRunning, Out, SendRecv), CallRole::Caller,
         CallState::Confirmed, MediaStatus::Active, 200, u"OK"_s},
        {"referred", Facts(LinphoneCallStateReferred, In, SendRecv), CallRole::Callee, CallState::Confirmed,
         MediaStatus::Active, 200, u"OK"_s},
    };
    for (const CallCase &c : cases)
        ExpectSnapshot(c);
}

TEST(CallSnapshotTest, HoldIsReadFromStateAndAudioDirection)
{
    const CallCase cases[] = {
        {"own hold", Facts(LinphoneCallStatePaused, Out, SendOnly), CallRole::Caller, CallState::Confirmed,
         MediaStatus::LocalHold, 200, u"OK"_s},
        {"own hold answered inactive", Facts(LinphoneCallStatePaused, Out, Inactive), CallRole::Caller,
         CallState::Confirmed, MediaStatus::LocalHold, 200, u"OK"_s},
        {"held by the other side", Facts(LinphoneCallStatePausedByRemote, In, RecvOnly), CallRole::Callee,
         CallState::Confirmed, MediaStatus::RemoteHold, 200, u"OK"_s},
        {"held inactive by the other side", Facts(LinphoneCallStatePausedByRemote, In, Inactive), CallRole::Callee,
         CallState::Confirmed, MediaStatus::RemoteHold, 200, u"OK"_s},
        // Until the re-INVITE is answered the media still flows.
        {"pausing", Facts(LinphoneCallStatePausing, Out, SendRecv), CallRole::Caller, CallState::Confirmed,
         MediaStatus::Active, 200, u"OK"_s},
        {"resuming from hold", Facts(LinphoneCallStateResuming, Out, SendOnly), CallRole::Caller, CallState::Confirmed,
         MediaStatus::LocalHold, 200, u"OK"_s},
        {"updated by remote to receive only", Facts(LinphoneCallStateUpdatedByRemote, In, RecvOnly), CallRole::Callee,
         CallState::Confirmed, MediaStatus::RemoteHold, 200, u"OK"_s},
        {"updating", Facts(LinphoneCallStateUpdating, Out, SendRecv), CallRole::Caller, CallState::Confirmed,
         MediaStatus::Active, 200, u"OK"_s},
        {"running without audio", Facts(LinphoneCallStateStreamsRunning, Out, NoMedia), CallRole::Caller,
         CallState::Confirmed, MediaStatus::None, 200, u"OK"_s},
    };
    for (const CallCase &c : cases)
        ExpectSnapshot(c);
}

TEST(CallSnapshotTest, EndsCarryTheFinalResponseOrTheirCause)
{
    const CallCase cases[] = {
        {"hang-up after connection", Facts(LinphoneCallStateEnd, Out, SendRecv, 0, {}, LinphoneReasonNone, true),
         CallRole::Caller, CallState::Disconnected, MediaStatus::None, 200, u"Normal call clearing"_s},
        {"hang-up by the callee after connection",
         Facts(LinphoneCallStateEnd, In, SendRecv, 0, {}, LinphoneReasonNone, true), CallRole::Callee,
         CallState::Disconnected, MediaStatus::None, 200, u"Normal call clearing"_s},
        {"cancelled before an answer", Facts(LinphoneCallStateEnd, Out, SendRecv), CallRole::Caller,
         CallState::Disconnected, MediaStatus::None, 487, u"Request Terminated"_s},
        // What liblinphone reports when the caller's CANCEL arrives.
        {"cancelled by the caller",
         Facts(LinphoneCallStateEnd, In, SendRecv, 0, u"Incoming call cancelled"_s, LinphoneReasonNotAnswered),
         CallRole::Callee, CallState::Disconnected, MediaStatus::None, 487, u"Request Terminated"_s},
        {"busy", Facts(LinphoneCallStateError, Out, SendRecv, 486, u"Busy Here"_s, LinphoneReasonBusy),
         CallRole::Caller, CallState::Disconnected, MediaStatus::None, 486, u"Busy Here"_s},
        {"own phrase kept", Facts(LinphoneCallStateError, Out, SendRecv, 404, u"Not Found Here"_s), CallRole::Caller,
         CallState::Disconnected, MediaStatus::None, 404, u"Not Found Here"_s},
        {"declined ends in End", Facts(LinphoneCallStateEnd, Out, SendRecv, 603, u"Decline"_s, LinphoneReasonDeclined),
         CallRole::Caller, CallState::Disconnected, MediaStatus::None, 603, u"Decline"_s},
        {"no response", Facts(LinphoneCallStateError, Out, SendRecv, 0, {}, LinphoneReasonNoResponse), CallRole::Caller,
         CallState::Disconnected, MediaStatus::None, 408, u"Request Timeout"_s},
        {"broken connection", Facts(LinphoneCallStateError, Out, SendRecv, 0, {}, LinphoneReasonIOError, true),
         CallRole::Caller, CallState::Disconnected, MediaStatus::None, 503, u"IO error"_s},
        // liblinphone's I/O error with its 503, for a name that did not resolve.
        {"host name not resolved",
         NameUnresolved(Facts(LinphoneCallStateError, Out, SendRecv, 503, u"IO error"_s, LinphoneReasonIOError)),
         CallRole::Caller, CallState::Disconnected, MediaStatus::None, 503,
         u"Unable to resolve host name (ERESOLVE)"_s},
        {"ended by a transfer", Facts(LinphoneCallStateEnd, Out, SendRecv, 0, {}, LinphoneReasonTransferred, true),
         CallRole::Caller, CallState::Disconnected, MediaStatus::None, 200, u"Normal call clearing"_s},
        {"released", Facts(LinphoneCallStateReleased, Out, NoMedia, 0, {}, LinphoneReasonNone, true), CallRole::Caller,
         CallState::Disconnected, MediaStatus::None, 200, u"Normal call clearing"_s},
    };
    for (const CallCase &c : cases)
        ExpectSnapshot(c);
}

struct RegistrationCase
{
    const char *name;
    AccountInfo previous;
    bool registers;
    LinphoneRegistrationState state;
    int protocolCode;
    QString phrase;
    LinphoneReason reason;
    bool hasRegistration;
    int code;
    QString text;
};

AccountInfo Info(int code, QString text)
{
    return AccountInfo{true, true, code, std::move(text)};
}

TEST(RegistrationInfoTest, StatusLineReadsTheLastResult)
{
    const RegistrationCase cases[] = {
        {"local account", {}, false, LinphoneRegistrationNone, 0, {}, LinphoneReasonNone, false, 0, {}},
        {"local account never reports", {}, false, LinphoneRegistrationOk, 0, {}, LinphoneReasonNone, false, 0, {}},
        {"just added", {}, true, LinphoneRegistrationNone, 0, {}, LinphoneReasonNone, true, 0, u"In Progress"_s},
        {"first request",
         Info(0, u"In Progress"_s),
         true,
         LinphoneRegistrationProgress,
         0,
         {},
         LinphoneReasonNone,
         true,
         0,
         u"In Progress"_s},
        {"registered",
         Info(0, u"In Progress"_s),
         true,
         LinphoneRegistrationOk,
         0,
         {},
         LinphoneReasonNone,
         true,
         200,
         u"OK"_s},
        {"refresh keeps online",
         Info(200, u"OK"_s),
         true,
         LinphoneRegistrationProgress,
         0,
         {},
         LinphoneReasonNone,
         true,
         200,
         u"OK"_s},
        {"retry keeps the failure",
         Info(403, u"Forbidden"_s),
         true,
         LinphoneRegistrationProgress,
         0,
         {},
         LinphoneReasonNone,
         true,
         403,
         u"Forbidden"_s},
        {"forbidden", Info(0, u"In Progress"_s), true, LinphoneRegistrationFailed, 403, u"Forbidden"_s,
         LinphoneReasonForbidden, true, 403, u"Forbidden"_s},
        {"challenge not met", Info(0, u"In Progress"_s), true, LinphoneRegistrationFailed, 401, u"Unauthorized"_s,
         LinphoneReasonUnauthorized, true, 401, u"Unauthorized"_s},
        {"lost connection",
         Info(200, u"OK"_s),
         true,
         LinphoneRegistrationFailed,
         0,
         {},
         LinphoneReasonIOError,
         true,
         503,
         u"IO error"_s},
        {"no answer",
         Info(0, u"In Progress"_s),
         true,
         LinphoneRegistrationFailed,
         0,
         {},
         LinphoneReasonNoResponse,
         true,
         408,
         u"Request Timeout"_s},
        {"failure without cause",
         Info(0, u"In Progress"_s),
         true,
         LinphoneRegistrationFailed,
         0,
         {},
         LinphoneReasonNone,
         true,
         408,
         u"Request Timeout"_s},
        {"unregistered",
         Info(200, u"OK"_s),
         true,
         LinphoneRegistrationCleared,
         0,
         {},
         LinphoneReasonNone,
         true,
         0,
         u"Idle"_s},
    };
    for (const RegistrationCase &c : cases) {
        SCOPED_TRACE(c.name);
        const AccountInfo info
            = TranslateRegistrationState(c.previous, c.registers, c.state, c.protocolCode, c.phrase, c.reason);
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.hasRegistration, c.hasRegistration);
        EXPECT_EQ(info.statusCode, c.code);
        EXPECT_EQ(info.statusText, c.text);
    }
}

TEST(CatalogueCodecIdTest, NamesCodecsAsTheCatalogueDoes)
{
    struct Case
    {
        const char *name;
        const char *mime;
        int rate;
        int channels;
        QString expected;
    };
    const Case cases[] = {
        {"G.722 announces 8000 Hz", "G722", 8000, 1, u"G722/16000/1"_s},
        {"G.722 at its real rate stays", "G722", 16000, 1, u"G722/16000/1"_s},
        {"stereo opus", "opus", 48000, 2, u"opus/48000/2"_s},
        {"channel count missing", "PCMU", 8000, 0, u"PCMU/8000/1"_s},
        {"other 8000 Hz codecs keep their rate", "G729", 8000, 1, u"G729/8000/1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CatalogueCodecId(c.mime, c.rate, c.channels), c.expected);
    }
}

} // namespace

namespace {

// The transfer target's call as the transferor learns it from NOTIFYs.
TEST(TransferState, ReadsAsSipProgress)
{
    struct Case
    {
        LinphoneCallState state;
        int protocolCode;
        const char *phrase;
        int code;
        const char *text;
    };
    const Case cases[] = {
        {LinphoneCallStateOutgoingInit, 0, "", 0, ""},
        {LinphoneCallStateOutgoingProgress, 0, "", 100, "Trying"},
        {LinphoneCallStateOutgoingRinging, 0, "", 180, "Ringing"},
        {LinphoneCallStateOutgoingEarlyMedia, 0, "", 183, "Session Progress"},
        {LinphoneCallStateConnected, 0, "", 200, "OK"},
        {LinphoneCallStateStreamsRunning, 0, "", 200, "OK"},
        {LinphoneCallStateError, 486, "Busy Here", 486, "Busy Here"},
        {LinphoneCallStateError, 603, "", 603, "Decline"},
        {LinphoneCallStateError, 0, "", 500, "Server Internal Error"},
    };
    for (const Case &c : cases) {
        const TransferProgress progress = TranslateTransferState(c.state, c.protocolCode, QString::fromUtf8(c.phrase));
        EXPECT_EQ(progress.code, c.code) << c.state;
        EXPECT_EQ(progress.text, QString::fromUtf8(c.text)) << c.state;
    }
}

TEST(PresenceActivity, UsesTheRpidNames)
{
    EXPECT_EQ(ActivityName(LinphonePresenceActivityOnThePhone), QStringLiteral("on-the-phone"));
    EXPECT_EQ(ActivityName(LinphonePresenceActivityAway), QStringLiteral("away"));
    EXPECT_EQ(ActivityName(LinphonePresenceActivityBusy), QStringLiteral("busy"));
}

} // namespace
