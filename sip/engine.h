#pragma once

#include "sip/engine_types.h"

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

// Status codes of engine operations: 0 is success, see sip/engine_text.h for the others.
class Engine
{
public:
    struct Callbacks
    {
        std::function<void(const CallSnapshot &)> onCallState;
        std::function<void(int callId)> onIncomingCall;
        std::function<void(int accountId, int statusCode)> onRegState2;
    };

    virtual ~Engine() = default;

    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    // Creates and starts a fresh engine; false when it could not start.
    virtual bool start(const EngineConfig &config) = 0;
    // Ends every call and destroys the engine.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Lets the engine do its work; called every 20 ms by a GUI-thread timer.
    virtual void iterate() = 0;

    // The port a transport listens on; -1 when that transport is not open.
    virtual int transportPort(Transport transport) const = 0;

    virtual std::vector<SoundDevice> soundDevices() const = 0;
    // Empty names keep the system default.
    virtual void setSoundDevices(const QString &capture, const QString &playback, const QString &ring) = 0;
    virtual std::vector<VideoDevice> videoDevices() const = 0;

    virtual std::vector<CodecInfo> audioCodecs() const = 0;
    // Enables exactly these codecs, in this priority order.
    virtual void setAudioCodecOrder(const QStringList &codecIds) = 0;
    // H264, H263-1998 and VP8 switches, the preferred codec and the bit rate (0 = default).
    virtual void setVideoCodecs(const QString &preferred, bool h264, bool h263, bool vp8, int bitrate) = 0;

    // Adds an account and returns its id, or -1 with the status in *status.
    virtual int addAccount(const EngineAccountConfig &config, bool makeDefault, int *status) = 0;
    virtual void removeAccount(int accountId) = 0;
    virtual AccountInfo accountInfo(int accountId) const = 0;
    // The host address the first transport publishes (for the local account's identity).
    virtual QString publishedHost() const = 0;

    // Calls `uri` (UTF-8, e.g. "<sip:bob@example.com;transport=tcp>") from the account
    // `accountId`, chosen explicitly rather than by the engine. Returns the new call's id, or -1
    // with the status in *status. The call's first states may arrive through onCallState
    // before this returns.
    virtual int makeCall(int accountId, const QByteArray &uri, bool video, int *status) = 0;
    // Ends a call: an incoming call not answered yet is refused with `code` (603 when it is not
    // a final failure code, 300 to 699), an outgoing one not answered yet is cancelled, an
    // answered one gets a BYE. Returns the status; its last states arrive through onCallState.
    virtual int hangup(int callId, int code) = 0;
    // The call's state at this moment; none when the engine has no such call (any more).
    virtual std::optional<CallSnapshot> callSnapshot(int callId) const = 0;

protected:
    Callbacks m_callbacks;
};

std::unique_ptr<Engine> CreateLinphoneEngine();
