#pragma once

#include "sip/engine_types.h"
#include "sip/video_frame.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// What the phone needs from a SIP stack, in the phone's own words. The liblinphone adapter
// (sip/linphone_engine.*) is the only implementation that talks to a real stack; nothing else
// names an engine type. Every function runs on the GUI thread, and every callback arrives
// there too, from inside iterate() or from inside another engine call: callbacks only post.

struct SoundDevice
{
    QString name; // what users see, e.g. "TestSpeaker"
    bool canCapture = false;
    bool canPlay = false;
};

struct VideoDevice
{
    QString name;
    bool canCapture = false;
};

// An engine codec in the catalogue's form "name/rate/channels" (e.g. "G722/16000/1").
struct CodecInfo
{
    QString id;
    bool enabled = false; // offered in calls; lists are in the engine's priority order
};

enum class Transport { Udp, Tcp, Tls };

// A socket the engine reads SIP from.
struct SignallingSocket
{
    int descriptor = -1;
    // TCP or TLS, listening or connected: reading it may open or close connections.
    bool stream = false;

    bool operator==(const SignallingSocket &) const = default;
};

// Everything the engine needs before it starts (several keys are read only at creation).
struct EngineConfig
{
    QString userAgentName;    // "Halcyra", or the whole userAgent setting
    QString userAgentVersion; // "3.19.31", or empty when the setting holds the whole text
    QStringList stunServers;  // in order; the engine uses the first
    QStringList nameServers;
    bool echoCanceller = true;
    int echoTailMilliseconds = 200;
    bool voiceActivityDetection = false;
    int clockRate = 8000;
    int channelCount = 1;
    bool rport = true;
    int keepAliveSeconds = 15;
    int rtpPortMin = 0; // 0: the engine's own range
    int rtpPortMax = 0;
    bool srtpNeedsSecureSignalling = false;
    int maxCalls = 32;
    QString dataFolder; // the engine writes nothing outside it
    // Ports: 0 = any port, -1 = no such transport.
    int udpPort = 0;
    int tcpPort = 0;
    int tlsPort = 0;
    bool useSoundFiles = false; // no sound card: play and record files instead (tests)
    // Microphone amplification of the volume slider (sip/volume_levels.h); the engine has no
    // capture device volume, so the software level rule always applies. And the level of sounds
    // on the ring device in percent.
    bool micAmplification = false;
    int ringVolume = 100;
    // Telephone events (RFC 2833) in the answers to incoming calls and in later offers of every
    // call; off for in-band digits. makeCall's CallOptions decide a call's first offer.
    bool telephoneEvents = true;
    // The camera by its name in videoDevices(); empty or unknown: the engine's default camera.
    QString videoCaptureDevice;
};

struct EngineAccountConfig
{
    QString identity;                   // '"Name" <sip:user@domain;transport=tcp>'
    QString registrar;                  // empty: added without registration
    QStringList proxies;                // outbound proxies, in order
    std::optional<Transport> transport; // none: any transport
    QString authUser;
    QString password;
    int registerExpires = 300;
    int keepAliveSeconds = 15;
    int rtpPort = 0;
    int rtpPortRange = 0;
    bool sessionTimersDisabled = false;
    int srtp = 0; // 0 disabled, 1 optional, 2 mandatory
    QString publicAddress;
    bool ice = false;
    bool allowRewrite = false;
    bool publish = false;
    bool messageWaiting = false;
    int videoCaptureDevice = -1;
    bool lowerPriority = false; // one below the default, so the main account wins
};

// How a call is placed.
struct CallOptions
{
    bool video = false;
    // "Privacy: id" and the anonymous From of RFC 3261.
    bool hideCallerId = false;
    // Offer telephone events (RFC 2833); without them digits can only go in-band.
    bool telephoneEvents = true;
};

// The audio stream's statistics of a call.
struct CallQuality
{
    double roundTripSeconds = 0;
    double jitterSeconds = 0;
    double lossRate = 0; // 0 to 1, of the packets the peer sent
    quint64 packetsReceived = 0;
    quint64 packetsLost = 0;
};

// The video of a call as it runs now.
struct CallVideo
{
    bool sending = false;   // our camera's picture goes out
    bool receiving = false; // the peer's picture comes in
    quint64 packetsSent = 0;
    quint64 packetsReceived = 0;
};

// What the engine knows of a buddy's presence from its last NOTIFY.
struct BuddyPresence
{
    bool known = false;  // a NOTIFY has arrived
    bool online = false; // the basic status is open
    // The RPID activity in its XML name ("away", "busy", "on-the-phone", ...); empty for none.
    QString activity;
    QString note;
};

// Status codes of engine operations: 0 is success, see sip/engine_text.h for the others.
class Engine
{
public:
    // Each may be left empty. Texts are decoded from the engine's UTF-8.
    struct Callbacks
    {
        std::function<void(const CallSnapshot &)> onCallState;
        std::function<void(int callId)> onIncomingCall;
        std::function<void(int accountId, int statusCode)> onRegState2;
        // The call's media changed (started, held, resumed, ended); after its onCallState.
        std::function<void(const CallSnapshot &)> onCallMediaState;
        // A SIP INFO inside the call that is not a DTMF relay (the engine answered 200).
        std::function<void(int callId, const QString &contentType, const QByteArray &body)> onCallInfo;
        // A digit the peer sent (RFC 2833 or SIP INFO).
        std::function<void(int callId, char digit)> onDtmfDigit;
        // The peer transferred `callId` (a REFER the engine accepted): the engine has placed
        // `newCallId` to `target` and holds the old call.
        std::function<void(int callId, int newCallId, const QString &target)> onTransferRequest;
        // Progress of a transfer this phone asked for on `callId`, as a SIP code and phrase:
        // 100 and 180 while it runs, 200 when the target answered, a failure code otherwise;
        // `final` for the last report.
        std::function<void(int callId, int statusCode, const QString &text, bool final)> onTransferStatus;
        // The incoming `newCallId` replaces `oldCallId` (the far end of an attended transfer).
        std::function<void(int oldCallId, int newCallId)> onCallReplaced;
        std::function<void(int buddyId)> onBuddyState;
        // A MESSAGE outside calls; the phone decides what it shows by the content type.
        std::function<void(int accountId, const QString &from, const QString &contentType, const QString &text)>
            onPager;
        // A message sent with sendMessage() could not be delivered: the final status and its
        // phrase, or 0 and an empty phrase when the engine does not know them.
        std::function<void(const QString &to, int statusCode, const QString &reason)> onPagerStatus;
        // A sound played once by playSound() has ended.
        std::function<void()> onSoundEnded;
        // A message-summary NOTIFY for the account's subscription.
        std::function<void(int accountId, const QString &contentType, const QByteArray &body)> onMwi;
    };

    virtual ~Engine() = default;

    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    // Creates and starts a fresh engine; false when it could not start.
    virtual bool start(const EngineConfig &config) = 0;
    // Ends every call and destroys the engine.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Lets the engine do its work; called every 20 ms by a GUI-thread timer, and at once when
    // one of the signalling sockets has something to read.
    virtual void iterate() = 0;
    // The sockets the engine reads SIP from now: its UDP socket, its TCP and TLS listening
    // sockets and the connections on them or to its accounts' servers. Empty while stopped. The
    // set changes with accounts and connections; it is read again after those.
    virtual std::vector<SignallingSocket> signallingSockets() const = 0;

    // The port a transport listens on; -1 when that transport is not open.
    virtual int transportPort(Transport transport) const = 0;

    virtual std::vector<SoundDevice> soundDevices() const = 0;
    // Empty names keep the system default.
    virtual void setSoundDevices(const QString &capture, const QString &playback, const QString &ring) = 0;
    // The system's devices changed: reads the device lists again, chooses the named devices as
    // setSoundDevices() does (a name that is gone means the default device) and moves the
    // audio of running calls onto them without interrupting the calls.
    virtual void refreshSoundDevices(const QString &capture, const QString &playback, const QString &ring) = 0;
    virtual std::vector<VideoDevice> videoDevices() const = 0;

    virtual std::vector<CodecInfo> audioCodecs() const = 0;
    // Enables exactly these codecs, in this priority order.
    virtual void setAudioCodecOrder(const QStringList &codecIds) = 0;
    // H264, H263-1998 and VP8 switches, the preferred codec and the bit rate (0 = default).
    virtual void setVideoCodecs(const QString &preferred, bool h264, bool h263, bool vp8, int bitrate) = 0;

    // Adds an account and returns its id, or -1 with the status in *status.
    virtual int addAccount(const EngineAccountConfig &config, bool makeDefault, int *status) = 0;
    virtual void removeAccount(int accountId) = 0;
    // A removed account's un-REGISTER is still under way: not sent, or not answered yet.
    virtual bool accountsLeaving() const = 0;
    virtual AccountInfo accountInfo(int accountId) const = 0;
    // The host address the first transport publishes (for the local account's identity).
    virtual QString publishedHost() const = 0;

    // Calls `uri` (UTF-8, e.g. "<sip:bob@example.com;transport=tcp>") from the account
    // `accountId`, chosen explicitly rather than by the engine. Returns the new call's id, or -1
    // with the status in *status. The call's first states may arrive through onCallState
    // before this returns.
    virtual int makeCall(int accountId, const QByteArray &uri, const CallOptions &options, int *status) = 0;
    int makeCall(int accountId, const QByteArray &uri, bool video, int *status)
    {
        CallOptions options;
        options.video = video;
        return makeCall(accountId, uri, options, status);
    }
    // Ends a call: an incoming call not answered yet is refused with `code` (603 when it is not
    // a final failure code, 300 to 699), an outgoing one not answered yet is cancelled, an
    // answered one gets a BYE. Returns the status; its last states arrive through onCallState.
    virtual int hangup(int callId, int code) = 0;
    // The call's state at this moment; none when the engine has no such call (any more).
    virtual std::optional<CallSnapshot> callSnapshot(int callId) const = 0;
    // The ids of the calls the engine has now, in ascending order.
    virtual std::vector<int> callIds() const = 0;

    // An incoming call: 180 (ringing) or 200 (answered, with video when asked); any other code
    // refuses it as hangup() does, with `reason` in a Reason header when not empty.
    virtual int answer(int callId, int code, bool video, const QString &reason) = 0;
    // Ends an answered call with a BYE that says why in a Reason header (cause 200 and `text`;
    // liblinphone cannot add a Warning header to a BYE).
    virtual int hangupWithReason(int callId, const QString &text) = 0;
    // A header of the INVITE that started an incoming call (any case); empty when absent.
    virtual QByteArray callHeader(int callId, const QByteArray &name) const = 0;
    // Holds (re-INVITE with sendonly) or resumes a call.
    virtual int setHold(int callId, bool hold) = 0;
    // Blind transfer: a REFER to `uri`.
    virtual int transfer(int callId, const QByteArray &uri) = 0;
    // Attended transfer: a REFER that asks the peer of `callId` to replace `otherCallId`.
    virtual int transferReplacing(int callId, int otherCallId) = 0;
    // RFC 2833 telephone events.
    virtual int sendDtmf(int callId, const QString &digits) = 0;
    // A request inside the call's dialog, e.g. INFO with application/dtmf-relay.
    virtual int sendInfo(int callId, const QByteArray &contentType, const QByteArray &body) = 0;
    // Records both directions of the call into a WAV file until stopRecording().
    virtual int startRecording(int callId, const QString &wavFile) = 0;
    virtual int stopRecording(int callId) = 0;

    // The local conference, made when the first call joins: its members hear each other and us.
    // A call that leaves it is held.
    virtual int conferenceAdd(int callId) = 0;
    virtual int conferenceRemove(int callId) = 0;
    virtual bool inConference(int callId) const = 0;

    // The sound of every call.
    virtual void setMicrophoneMuted(bool muted) = 0;
    virtual void setSpeakerMuted(bool muted) = 0;
    // The volume sliders, 0 to 100, applied by the rule of sip/volume_levels.h (100 leaves the
    // speaker as it is).
    virtual void setVolumes(int output, int input) = 0;
    // The live levels of the calls with media, 0 to 100, the loudest call's for the speaker;
    // false when no call has media.
    virtual bool audioLevels(int *microphone, int *speaker) const = 0;
    // A key tone for the user only, on the ring device.
    virtual void playDigitTone(char digit, int milliseconds) = 0;
    // Plays a WAV file on the playback or the ring device, once or again and again, instead of
    // what it played before; onSoundEnded reports the end of a sound played once.
    virtual int playSound(const QString &file, bool loop, bool ringDevice) = 0;
    virtual void stopSound() = 0;
    // A sound from playSound is playing: it has neither ended nor been stopped.
    virtual bool soundPlaying() const = 0;

    // What the call-quality score is computed from; none without an audio stream.
    virtual std::optional<CallQuality> callQuality(int callId) const = 0;
    // Every stream of the call is encrypted (SRTP).
    virtual bool callSecure(int callId) const = 0;

    // Video. A call accepts video in a re-INVITE only when it was placed or answered with video;
    // otherwise the offer is answered audio only and the call goes on.
    // The call's pictures go to `sink` (the peer's, and our camera's when the engine shows it
    // with the call) from now on, also once its video starts later; nullptr stops them. Once
    // this returns, the sink it replaced receives nothing more.
    virtual void setCallVideoSink(int callId, VideoSink *sink) = 0;
    // Shows a camera (by its name in videoDevices(); empty: the configured one) on `sink`
    // without a call, and our camera's picture during video calls. Returns the status.
    virtual int startPreview(const QString &camera, VideoSink *sink) = 0;
    // Once this returns, the preview's sink receives nothing more.
    virtual void stopPreview() = 0;
    // None when the call has no video stream (any more).
    virtual std::optional<CallVideo> callVideo(int callId) const = 0;

    // Sends a text/plain MESSAGE to `uri` from the account. Returns the status; a failure to
    // deliver arrives later through onPagerStatus.
    virtual int sendMessage(int accountId, const QByteArray &uri, const QString &text) = 0;

    // Watches `uri`'s presence; returns the buddy's id, or -1 when the address is not valid.
    virtual int addBuddy(const QByteArray &uri) = 0;
    // Ends the buddy's subscription (the server hears of it) and forgets the buddy.
    virtual void removeBuddy(int buddyId) = 0;
    // Publishes the phone's own presence through every account that publishes: online with
    // the RPID activity named as in its XML ("unknown", "away", "busy", "on-the-phone") and the
    // note. Returns the status.
    virtual int publishPresence(const QString &activity, const QString &note) = 0;
    virtual BuddyPresence buddyPresence(int buddyId) const = 0;

protected:
    Callbacks m_callbacks;
};

std::unique_ptr<Engine> CreateLinphoneEngine();
