#pragma once

#include "sip/engine.h"
#include "sip/linphone_engine_ids.h"

#include <linphone/core.h>

#include <QString>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

class QThread;

// Where the display filter hands a call's or the preview's frames: the "window id" given to the
// engine (linphone_engine_video.cpp).
struct VideoDisplayTarget
{
    VideoSink *sink = nullptr;
};

// Drops one reference to a liblinphone object; the deleter of LinphonePtr.
struct LinphoneUnref
{
    void operator()(LinphoneAccount *object) const { linphone_account_unref(object); }
    void operator()(LinphoneAccountParams *object) const { linphone_account_params_unref(object); }
    void operator()(LinphoneAddress *object) const { linphone_address_unref(object); }
    void operator()(LinphoneAuthInfo *object) const { linphone_auth_info_unref(object); }
    void operator()(LinphoneCall *object) const { linphone_call_unref(object); }
    void operator()(LinphoneCallParams *object) const { linphone_call_params_unref(object); }
    void operator()(LinphoneChatMessage *object) const { linphone_chat_message_unref(object); }
    void operator()(LinphoneChatMessageCbs *object) const { linphone_chat_message_cbs_unref(object); }
    void operator()(LinphoneChatRoom *object) const { linphone_chat_room_unref(object); }
    void operator()(LinphoneChatRoomParams *object) const { linphone_chat_room_params_unref(object); }
    void operator()(LinphoneConfig *object) const { linphone_config_unref(object); }
    void operator()(LinphoneCoreCbs *object) const { linphone_core_cbs_unref(object); }
    void operator()(LinphoneErrorInfo *object) const { linphone_error_info_unref(object); }
    void operator()(LinphoneEvent *object) const { linphone_event_unref(object); }
    void operator()(LinphoneFriend *object) const { linphone_friend_unref(object); }
    void operator()(LinphoneInfoMessage *object) const { linphone_info_message_unref(object); }
    void operator()(LinphoneConference *object) const { linphone_conference_unref(object); }
    void operator()(LinphoneConferenceParams *object) const { linphone_conference_params_unref(object); }
    void operator()(LinphonePlayer *object) const { linphone_player_unref(object); }
    void operator()(LinphonePresenceActivity *object) const { linphone_presence_activity_unref(object); }
    void operator()(LinphonePresenceModel *object) const { linphone_presence_model_unref(object); }
    void operator()(LinphonePlayerCbs *object) const { linphone_player_cbs_unref(object); }
    void operator()(LinphoneCallStats *object) const { linphone_call_stats_unref(object); }
    void operator()(LinphoneContent *object) const { linphone_content_unref(object); }
    void operator()(LinphoneNatPolicy *object) const { linphone_nat_policy_unref(object); }
    void operator()(LinphoneTransports *object) const { linphone_transports_unref(object); }
};

// Owns one reference to a liblinphone object.
template <typename Object>
using LinphonePtr = std::unique_ptr<Object, LinphoneUnref>;

// Takes an extra reference to an object the engine lends, e.g. the call of a callback.
inline LinphonePtr<LinphoneCall> RetainCall(LinphoneCall *call)
{
    return LinphonePtr<LinphoneCall>(linphone_call_ref(call));
}

// A text from the engine (UTF-8); null is empty.
inline QString Text(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// An address as the engine writes it, e.g. '"Bob" <sip:bob@example.com>'; empty for null.
QString AddressText(const LinphoneAddress *address);

// The port of a request's top Via (`via`, the header's value) when its sent-by host is `host`,
// the sender's own host, so that no proxy stands in between; 0 otherwise or without a port.
int SentByPort(const QString &host, const QString &via);

// The SIP code and phrase of a transfer's progress as the engine reports it (the state of the
// call to the transfer target); code 0 for states that say nothing new.
struct TransferProgress
{
    int code = 0;
    QString text;
};
TransferProgress TranslateTransferState(LinphoneCallState state, int protocolCode, const QString &phrase);

// The RPID activity's XML name ("away", "on-the-phone", ...); empty for none.
QString ActivityName(LinphonePresenceActivityType type);

// What the adapter knows about a call at one state change, as plain values, so that the
// translation into the phone's call states can be tested without a live call.
struct CallFacts
{
    LinphoneCallState state = LinphoneCallStateIdle;
    LinphoneCallDir direction = LinphoneCallOutgoing;
    // Audio direction of the call's current parameters; Invalid when it has none.
    LinphoneMediaDirection audioDirection = LinphoneMediaDirectionInvalid;
    // The SIP response of the call's error information; 0 when there is none.
    int protocolCode = 0;
    QString phrase;
    LinphoneReason reason = LinphoneReasonNone;
    // The call reached Connected at some point (tells a hang-up from a cancel).
    bool wasConnected = false;
    // An outgoing call's request could not leave because a host name did not resolve.
    bool nameUnresolved = false;
};

// Lets the engines tell a host name that did not resolve from other transport failures; once
// per process, before the first call.
void WatchResolutionFailures();

// The phone's view of a call state: role, state, last status and media status. The adapter
// adds the ids, addresses and durations of the live call.
CallSnapshot TranslateCallState(const CallFacts &facts);

// The phone's view of an account's registration (the status line reads it), from the new
// registration state and the account's error information. `previous` is the last view.
AccountInfo TranslateRegistrationState(const AccountInfo &previous, bool registers, LinphoneRegistrationState state,
                                       int protocolCode, const QString &phrase, LinphoneReason reason);

// The SIP status that stands for a failure liblinphone reports without a response (a timeout,
// a broken connection); code 0 when the reason is no failure: none, a cancelled call, a call
// ended by a transfer.
struct ReasonStatus
{
    int code = 0;
    QString text;
};
ReasonStatus StatusOfReason(LinphoneReason reason);

// The process's IPv4 and IPv6 sockets that carry SIP: those on one of `ownPorts` (the
// transports and the connections they accepted) and TCP connections to a peer on one of
// `serverPorts`. Read from /proc/self/fd.
std::vector<SignallingSocket> FindSignallingSockets(const std::set<int> &ownPorts, const std::set<int> &serverPorts);

// Engine codec names in the catalogue's form "name/rate/channels": the engine announces G.722
// with its RTP clock of 8000 Hz, the catalogue with its sampling rate of 16000 Hz.
QString CatalogueCodecId(const char *mimeType, int clockRate, int channels);

// The name users see for one of liblinphone's cameras: a V4L2 camera's card name from sysfs
// (`deviceClassFolder`/videoN/name), any other camera's own name.
QString CameraName(const QString &engineId,
                   const QString &deviceClassFolder = QStringLiteral("/sys/class/video4linux"));

// The Engine on liblinphone's C API. A fresh LinphoneCore per start(), driven by iterate() on
// the thread that created the engine (the GUI thread); every callback arrives inside iterate()
// or inside another call into the engine, on that thread.
class LinphoneEngine final : public Engine
{
public:
    LinphoneEngine();
    ~LinphoneEngine() override;

    LinphoneEngine(const LinphoneEngine &) = delete;
    LinphoneEngine &operator=(const LinphoneEngine &) = delete;

    bool start(const EngineConfig &config) override;
    void stop() override;
    bool isRunning() const override;
    void iterate() override;
    std::vector<SignallingSocket> signallingSockets() const override;

    int transportPort(Transport transport) const override;

    std::vector<SoundDevice> soundDevices() const override;
    void setSoundDevices(const QString &capture, const QString &playback, const QString &ring) override;
    void refreshSoundDevices(const QString &capture, const QString &playback, const QString &ring) override;
    std::vector<VideoDevice> videoDevices() const override;

    std::vector<CodecInfo> audioCodecs() const override;
    void setAudioCodecOrder(const QStringList &codecIds) override;
    void setVideoCodecs(const QString &preferred, bool h264, bool h263, bool vp8, int bitrate) override;

    int addAccount(const EngineAccountConfig &config, bool makeDefault, int *status) override;
    void removeAccount(int accountId) override;
    bool accountsLeaving() const override;
    AccountInfo accountInfo(int accountId) const override;
    QString publishedHost() const override;

    using Engine::makeCall;
    int makeCall(int accountId, const QByteArray &uri, const CallOptions &options, int *status) override;
    int hangup(int callId, int code) override;
    std::optional<CallSnapshot> callSnapshot(int callId) const override;
    std::vector<int> callIds() const override;
    int answer(int callId, int code, bool video, const QString &reason) override;
    int hangupWithReason(int callId, const QString &text) override;
    QByteArray callHeader(int callId, const QByteArray &name) const override;
    int setHold(int callId, bool hold) override;
    int transfer(int callId, const QByteArray &uri) override;
    int transferReplacing(int callId, int otherCallId) override;
    int sendDtmf(int callId, const QString &digits) override;
    int sendInfo(int callId, const QByteArray &contentType, const QByteArray &body) override;
    int startRecording(int callId, const QString &wavFile) override;
    int stopRecording(int callId) override;
    int conferenceAdd(int callId) override;
    int conferenceRemove(int callId) override;
    bool inConference(int callId) const override;
    void setMicrophoneMuted(bool muted) override;
    void setSpeakerMuted(bool muted) override;
    void setVolumes(int output, int input) override;
    bool audioLevels(int *microphone, int *speaker) const override;
    void playDigitTone(char digit, int milliseconds) override;
    int playSound(const QString &file, bool loop, bool ringDevice) override;
    void stopSound() override;
    bool soundPlaying() const override;
    std::optional<CallQuality> callQuality(int callId) const override;
    bool callSecure(int callId) const override;
    void setCallVideoSink(int callId, VideoSink *sink) override;
    int startPreview(const QString &camera, VideoSink *sink) override;
    void stopPreview() override;
    std::optional<CallVideo> callVideo(int callId) const override;

    int sendMessage(int accountId, const QByteArray &uri, const QString &text) override;
    int addBuddy(const QByteArray &uri) override;
    void removeBuddy(int buddyId) override;
    int publishPresence(const QString &activity, const QString &note) override;
    BuddyPresence buddyPresence(int buddyId) const override;

    // The engine's video codecs in priority order, as audioCodecs() lists the audio ones.
    std::vector<CodecInfo> videoCodecs() const;

    // The names of the devices the engine uses now; empty while stopped.
    struct SoundDeviceChoice
    {
        QString capture;
        QString playback;
        QString ring;
    };
    SoundDeviceChoice currentSoundDevices() const;
    // The names of the devices a call's audio uses now (no ring device); empty without a call
    // or without audio streams.
    SoundDeviceChoice callSoundDevices(int callId) const;

    // The gains the engine applies now: speaker and microphone in software (dB), the sound
    // player's on its device (0 to 1; -1 without a sound, 0 without a sound device).
    struct SoundGains
    {
        float speakerDb = 0;
        float microphoneDb = 0;
        float sound = -1;
    };
    SoundGains currentGains() const;

private:
    struct AccountRecord
    {
        EngineAccountConfig config;
        // The credentials added with the account; removed with it.
        LinphonePtr<LinphoneAuthInfo> authInfo;
        AccountInfo info;
        // The message-summary subscription, when the account watches a voicemail box.
        LinphonePtr<LinphoneEvent> messageWaiting;
    };
    struct CallRecord
    {
        bool wasConnected = false;
        // The media status last reported, so that only changes are reported.
        MediaStatus media = MediaStatus::None;
        // Where the call records (set when the call starts) and where that file goes when the
        // recording stops; empty while it does not record.
        QString recordFile;
        QString recordingTarget;
        // Where the call's video goes; given to the engine as the call's window id.
        VideoDisplayTarget *display = nullptr;
    };
    struct BuddyRecord
    {
    };
    struct LeavingAccount
    {
        LinphonePtr<LinphoneAccount> account;
        LinphonePtr<LinphoneAuthInfo> authInfo;
    };
    using AccountIds = EngineIds<LinphonePtr<LinphoneAccount>, AccountRecord>;
    using CallIds = EngineIds<LinphonePtr<LinphoneCall>, CallRecord>;
    using BuddyIds = EngineIds<LinphonePtr<LinphoneFriend>, BuddyRecord>;

    void assertEngineThread() const;

    // Start-up (linphone_engine.cpp).
    LinphonePtr<LinphoneConfig> createConfig(const EngineConfig &config) const;
    void installCallbacks();
    void applyNetworkSettings(const EngineConfig &config);
    void applyMediaSettings(const EngineConfig &config);
    void openTransports(const EngineConfig &config);
    void readTransportPorts();

    // Sound devices and codecs (linphone_engine_media.cpp).
    void rememberDefaultSoundDevices();
    QString soundDeviceId(const QString &name, LinphoneAudioDeviceCapabilities capability) const;
    QString soundDeviceName(const char *id) const;

    // Device refresh (linphone_engine_devices.cpp).
    void moveCallAudio();

    // Accounts and registration (linphone_engine_accounts.cpp).
    LinphonePtr<LinphoneAccountParams> accountParams(const EngineAccountConfig &config, int accountId,
                                                     int *status) const;
    LinphonePtr<LinphoneAuthInfo> addCredentials(const EngineAccountConfig &config, const LinphoneAddress *identity);
    void applyAccountWideSettings();
    void onRegistrationState(LinphoneAccount *account, LinphoneRegistrationState state);
    void finishLeaving(LinphoneAccount *account, LinphoneRegistrationState state);
    void dropCredentials(const LinphoneAuthInfo *authInfo);
    static void registrationStateChanged(LinphoneCore *core, LinphoneAccount *account, LinphoneRegistrationState state,
                                         const char *message);

    // Calls (linphone_engine_calls.cpp).
    LinphonePtr<LinphoneCallParams> outgoingCallParams(int accountId, const EngineAccountConfig &config,
                                                       const CallOptions &options) const;
    // The file a call records into, set in its parameters before it starts.
    QString newRecordFile();
    int finishRecording(CallRecord &record);
    // The live call of an id, with a reference of its own; null when there is none.
    LinphonePtr<LinphoneCall> liveCall(int callId) const;
    int placeCall(const LinphoneAddress *address, const LinphoneCallParams *params, int *status);
    int adoptCall(LinphoneCall *call);
    int refuse(LinphoneCall *call, int code, const QString &reason);
    void onCallState(LinphoneCall *call, LinphoneCallState state);
    CallSnapshot snapshot(int callId, LinphoneCall *call, LinphoneCallState state, const CallRecord &record) const;
    int accountIdOf(LinphoneCall *call) const;
    static void callStateChanged(LinphoneCore *core, LinphoneCall *call, LinphoneCallState state, const char *message);

    // Events besides call states and registration (linphone_engine_events.cpp).
    void installEventCallbacks();
    bool nameUnresolved(LinphoneCall *call) const;
    void subscribeMessageWaiting(int accountId);
    void reportMediaChange(CallRecord &record, const CallSnapshot &callSnapshot);
    void reportTransferRequest(int newCallId, LinphoneCall *call);
    void reportReplacement(int newCallId, LinphoneCall *call);
    // Answers an incoming call that replaces an established one (the far end of an attended
    // transfer) as that call was, audio or video; false when it is no such call.
    bool takeReplacingCall(int callId, LinphoneCall *call);
    void onMessageState(LinphoneChatMessage *message, LinphoneChatMessageState state);
    static void dtmfReceived(LinphoneCore *core, LinphoneCall *call, int digit);
    static void infoReceived(LinphoneCore *core, LinphoneCall *call, const LinphoneInfoMessage *message);
    static void transferStateChanged(LinphoneCore *core, LinphoneCall *call, LinphoneCallState state);
    static void messageReceived(LinphoneCore *core, LinphoneChatRoom *room, LinphoneChatMessage *message);
    static void notifyReceived(LinphoneCore *core, LinphoneEvent *event, const char *name, const LinphoneContent *body);
    static void presenceReceived(LinphoneCore *core, LinphoneFriend *buddy);
    // Takes buddies whose unSUBSCRIBE has had its time (all of them at a stop) off the list.
    void dropLeftBuddies(bool all);
    static void messageStateChanged(LinphoneChatMessage *message, LinphoneChatMessageState state);

    // Video (linphone_engine_video.cpp).
    // liblinphone's camera names, in its order (linphone_engine_media.cpp).
    QStringList videoDeviceIds() const;
    void applyVideoSettings(const EngineConfig &config);
    void applyCallDisplay(LinphoneCall *call, const CallRecord &record);
    void selectCamera(const QString &name);
    VideoDisplayTarget *newDisplayTarget();
    static void setTargetSink(VideoDisplayTarget *target, VideoSink *sink);
    void dropDisplayTarget(VideoDisplayTarget *target);
    // After the core is gone: no filter is left to use a target.
    void dropDisplayTargets();

    // Sound (linphone_engine_audio.cpp).
    void applyCallAudio(LinphoneCall *call) const;
    void onSoundEnded();
    static void soundEnded(LinphonePlayer *player);

    static LinphoneEngine *owner(LinphoneCore *core);

    // Account parameters carry "halcyra-<id>", by which a call finds its account.
    static constexpr char AccountKeyPrefix[] = "halcyra-";
    static QByteArray accountKey(int accountId);

    // The thread that created the engine; liblinphone may only be used from it.
    QThread *m_thread = nullptr;
    // Null while stopped. Owned: stop() stops and unrefs it.
    LinphoneCore *m_core = nullptr;
    LinphonePtr<LinphoneCoreCbs> m_coreCallbacks;
    EngineConfig m_config;
    // Listening ports read after start (the core must not be asked once it stopped).
    int m_udpPort = -1;
    int m_tcpPort = -1;
    int m_tlsPort = -1;
    // The devices a fresh core chose, restored when a device name is cleared.
    QString m_defaultCapture;
    QString m_defaultPlayback;
    QString m_defaultRing;
    AccountIds m_accounts;
    // Removed accounts whose un-REGISTER is still under way; their credentials stay until then.
    std::vector<LeavingAccount> m_leavingAccounts;
    CallIds m_calls;
    BuddyIds m_buddies;
    // Every display target handed to the engine, kept until its call is released or the core
    // is gone; the preview's among them.
    std::vector<std::unique_ptr<VideoDisplayTarget>> m_displayTargets;
    VideoDisplayTarget *m_previewTarget = nullptr;
    QString m_videoCaptureDevice;
    // Buddies whose unSUBSCRIBE is on its way; they leave the friend list once it has left.
    struct LeavingBuddy
    {
        LinphonePtr<LinphoneFriend> handle;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<LeavingBuddy> m_leavingBuddies;
    int m_recordFiles = 0;
    // The sound player (one sound at a time) and whether its sound starts again at its end.
    LinphonePtr<LinphonePlayer> m_player;
    LinphonePtr<LinphonePlayerCbs> m_playerCallbacks;
    bool m_loopSound = false;
    // A sound played once has ended: the player is closed at the next iteration, outside its
    // own callback.
    bool m_soundFinished = false;
    // The local conference, once a call joined it.
    LinphonePtr<LinphoneConference> m_conference;
    bool m_speakerMuted = false;
    double m_outputGain = 1;
    double m_inputGain = 1;
    // Messages on their way; each holds its engine message until a final state.
    struct OutgoingMessage
    {
        LinphonePtr<LinphoneChatMessage> message;
        // The destination as given: the engine's own To has lost its port.
        QString to;
    };
    std::vector<OutgoingMessage> m_outgoingMessages;
    LinphonePtr<LinphoneChatMessageCbs> m_messageCallbacks;
};
