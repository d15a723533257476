#pragma once

#include "sip/engine.h"
#include "sip/engine_text.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

// A call with the party "party<id>" at `domain` and the Call-ID "cid-<id>".
inline CallSnapshot FakeCall(int id, CallRole role, CallState state, MediaStatus media, const QString &domain)
{
    CallSnapshot call;
    call.callId = id;
    call.role = role;
    call.state = state;
    call.mediaStatus = media;
    call.accountId = 0;
    call.remoteAddress = QStringLiteral("<sip:party%1@%2>").arg(id).arg(domain);
    call.sipCallId = QStringLiteral("cid-%1").arg(id);
    return call;
}

// An engine that records every call as a line of text and answers from fields the test sets.
// Callbacks are raised by the test, as the real engine raises them from iterate(), and from
// inside the engine's own calls as the real engine does: placing a call reports its first
// state, answering and ending a call report the new state before the call returns, and a
// transfer request places the new call from inside the request.
class FakeEngine : public Engine
{
public:
    // What the engine answers.
    bool startResult = true;
    int udpPort = 25060;
    int tcpPort = 25060;
    int tlsPort = 25061;
    std::vector<SoundDevice> devices;
    std::vector<VideoDevice> cameras;
    std::vector<CodecInfo> codecs;
    // addAccount fails with this status when it is not 0.
    int addAccountFailure = 0;
    QString host = QStringLiteral("192.0.2.10");
    std::map<int, AccountInfo> accounts;
    // Runs first in addAccount, to look at the world as the account is added.
    std::function<void()> beforeAddAccount;
    // makeCall fails with this status when it is not 0.
    int makeCallFailure = 0;
    // The calls the engine has, as callSnapshot() answers; makeCall adds one in the calling state.
    std::map<int, CallSnapshot> calls;
    std::map<int, BuddyPresence> buddies;
    std::set<int> conference;
    std::pair<int, int> levels{0, 0};
    // playSound succeeds when this is set; soundRunning is what soundPlaying() answers.
    bool soundStarts = true;
    bool soundRunning = false;
    // Headers of incoming INVITEs by call id and lower-case name.
    std::map<std::pair<int, QByteArray>, QByteArray> headers;
    // The signalling sockets it reports while it runs.
    std::vector<SignallingSocket> sockets;
    // Runs in iterate(), e.g. to read a socket as the real engine would.
    std::function<void()> onIterate;

    // What it was asked.
    QStringList log;
    EngineConfig config;
    std::map<int, EngineAccountConfig> accountConfigs;
    QStringList codecOrder;
    int iterations = 0;

    bool start(const EngineConfig &engineConfig) override
    {
        config = engineConfig;
        log << QStringLiteral("start");
        m_running = startResult;
        return startResult;
    }
    void stop() override
    {
        log << QStringLiteral("stop");
        m_running = false;
        accounts.clear();
        calls.clear();
    }
    bool isRunning() const override { return m_running; }
    void iterate() override
    {
        ++iterations;
        if (onIterate)
            onIterate();
    }
    std::vector<SignallingSocket> signallingSockets() const override
    {
        return m_running ? sockets : std::vector<SignallingSocket>();
    }

    int transportPort(Transport transport) const override
    {
        if (!m_running)
            return -1;
        switch (transport) {
        case Transport::Udp: return udpPort;
        case Transport::Tcp: return tcpPort;
        case Transport::Tls: return tlsPort;
        }
        return -1;
    }

    std::vector<SoundDevice> soundDevices() const override { return devices; }
    void setSoundDevices(const QString &capture, const QString &playback, const QString &ring) override
    {
        log << QStringLiteral("setSoundDevices %1|%2|%3").arg(capture, playback, ring);
    }
    void refreshSoundDevices(const QString &capture, const QString &playback, const QString &ring) override
    {
        log << QStringLiteral("refreshSoundDevices %1|%2|%3").arg(capture, playback, ring);
    }
    std::vector<VideoDevice> videoDevices() const override { return cameras; }

    std::vector<CodecInfo> audioCodecs() const override { return codecs; }
    void setAudioCodecOrder(const QStringList &codecIds) override
    {
        codecOrder = codecIds;
        log << QStringLiteral("setAudioCodecOrder");
    }
    void setVideoCodecs(const QString &, bool, bool, bool, int) override { log << QStringLiteral("setVideoCodecs"); }

    int addAccount(const EngineAccountConfig &accountConfig, bool makeDefault, int *status) override
    {
        if (beforeAddAccount)
            beforeAddAccount();
        log << QStringLiteral("addAccount %1%2")
                   .arg(accountConfig.identity, makeDefault ? QStringLiteral(" default") : QString());
        if (addAccountFailure != 0) {
            *status = addAccountFailure;
            return -1;
        }
        const int id = m_nextAccount++;
        accountConfigs[id] = accountConfig;
        AccountInfo info;
        info.valid = true;
        info.hasRegistration = !accountConfig.registrar.isEmpty();
        info.statusText = info.hasRegistration ? QStringLiteral("In Progress") : QString();
        accounts[id] = info;
        *status = 0;
        return id;
    }
    void removeAccount(int accountId) override
    {
        log << QStringLiteral("removeAccount %1").arg(accountId);
        accounts.erase(accountId);
    }
    bool accountsLeaving() const override { return leaving; }
    bool leaving = false;
    AccountInfo accountInfo(int accountId) const override
    {
        const auto it = accounts.find(accountId);
        return it == accounts.end() ? AccountInfo() : it->second;
    }
    QString publishedHost() const override { return host; }

    using Engine::makeCall;
    int makeCall(int accountId, const QByteArray &uri, const CallOptions &options, int *status) override
    {
        const bool video = options.video;
        log << QStringLiteral("makeCall %1 %2%3%4%5")
                   .arg(QString::number(accountId), QString::fromUtf8(uri),
                        video ? QStringLiteral(" video") : QString(),
                        options.hideCallerId ? QStringLiteral(" hidden") : QString(),
                        options.telephoneEvents ? QString() : QStringLiteral(" in-band"));
        if (makeCallFailure != 0) {
            *status = makeCallFailure;
            return -1;
        }
        int id = 0;
        while (calls.count(id))
            ++id;
        CallSnapshot snapshot;
        snapshot.callId = id;
        snapshot.accountId = accountId;
        snapshot.remoteAddress = QString::fromUtf8(uri);
        snapshot.state = CallState::Calling;
        snapshot.hasVideo = video;
        calls[id] = snapshot;
        *status = 0;
        raise(snapshot);
        return id;
    }
    // Ends the call at once, as an engine that needs no answer would, and reports the end from
    // inside.
    int hangup(int callId, int code) override
    {
        log << QStringLiteral("hangup %1 %2").arg(callId).arg(code);
        const auto it = calls.find(callId);
        if (it == calls.end())
            return EngineStatus::CallNotFound;
        const bool refused = IsRinging(it->second);
        end(callId, refused ? (code >= 300 && code <= 699 ? code : 603) : (IsConnected(it->second) ? 200 : 487));
        return EngineStatus::Success;
    }
    std::vector<int> callIds() const override
    {
        std::vector<int> ids;
        for (const auto &[id, call] : calls)
            ids.push_back(id);
        return ids;
    }
    std::optional<CallSnapshot> callSnapshot(int callId) const override
    {
        const auto it = calls.find(callId);
        return it == calls.end() ? std::nullopt : std::optional(it->second);
    }

    // Call control: logged; answering and holding change the call's state as a peer would.
    int answer(int callId, int code, bool video, const QString &reason) override
    {
        log << QStringLiteral("answer %1 %2%3%4")
                   .arg(callId)
                   .arg(code)
                   .arg(video ? QStringLiteral(" video") : QString(),
                        reason.isEmpty() ? QString() : QStringLiteral(" ") + reason);
        const auto it = calls.find(callId);
        if (it == calls.end())
            return EngineStatus::CallNotFound;
        if (code == 200) {
            it->second.state = CallState::Confirmed;
            it->second.mediaStatus = MediaStatus::Active;
            it->second.lastStatusCode = 200;
            raise(it->second);
        } else if (code >= 300) {
            end(callId, code);
        }
        return EngineStatus::Success;
    }
    int hangupWithReason(int callId, const QString &text) override
    {
        log << QStringLiteral("hangup %1 reason %2").arg(callId).arg(text);
        if (!calls.count(callId))
            return EngineStatus::CallNotFound;
        end(callId, 200);
        return EngineStatus::Success;
    }
    QByteArray callHeader(int callId, const QByteArray &name) const override
    {
        const auto it = headers.find({callId, name.toLower()});
        return it == headers.end() ? QByteArray() : it->second;
    }
    int setHold(int callId, bool hold) override
    {
        return logCall(callId, hold ? QStringLiteral("hold") : QStringLiteral("resume"));
    }
    int transfer(int callId, const QByteArray &uri) override
    {
        return logCall(callId, QStringLiteral("transfer ") + QString::fromUtf8(uri));
    }
    int transferReplacing(int callId, int otherCallId) override
    {
        return logCall(callId, QStringLiteral("transfer replacing %1").arg(otherCallId));
    }
    int sendDtmf(int callId, const QString &digits) override
    {
        return logCall(callId, QStringLiteral("dtmf ") + digits);
    }
    int sendInfo(int callId, const QByteArray &contentType, const QByteArray &body) override
    {
        return logCall(callId,
                       QStringLiteral("info %1 %2").arg(QString::fromUtf8(contentType), QString::fromUtf8(body)));
    }
    int startRecording(int callId, const QString &wavFile) override
    {
        return logCall(callId, QStringLiteral("record ") + wavFile);
    }
    int stopRecording(int callId) override { return logCall(callId, QStringLiteral("stop recording")); }

    int conferenceAdd(int callId) override
    {
        conference.insert(callId);
        return logCall(callId, QStringLiteral("conference add"));
    }
    int conferenceRemove(int callId) override
    {
        conference.erase(callId);
        return logCall(callId, QStringLiteral("conference remove"));
    }
    bool inConference(int callId) const override { return conference.count(callId) > 0; }
    void setMicrophoneMuted(bool muted) override { log << QStringLiteral("mic muted %1").arg(muted); }
    void setSpeakerMuted(bool muted) override { log << QStringLiteral("speaker muted %1").arg(muted); }
    void setVolumes(int output, int input) override { log << QStringLiteral("volumes %1 %2").arg(output).arg(input); }
    bool audioLevels(int *microphone, int *speaker) const override
    {
        *microphone = levels.first;
        *speaker = levels.second;
        return !calls.empty();
    }
    void playDigitTone(char digit, int milliseconds) override
    {
        log << QStringLiteral("tone %1 %2").arg(QLatin1Char(digit)).arg(milliseconds);
    }
    int playSound(const QString &file, bool loop, bool ringDevice) override
    {
        log << QStringLiteral("play %1%2%3")
                   .arg(file, loop ? QStringLiteral(" loop") : QString(),
                        ringDevice ? QStringLiteral(" ring") : QString());
        soundRunning = soundStarts;
        return soundStarts ? EngineStatus::Success : EngineStatus::NotFound;
    }
    void stopSound() override
    {
        log << QStringLiteral("stop sound");
        soundRunning = false;
    }
    bool soundPlaying() const override { return soundRunning; }
    std::optional<CallQuality> callQuality(int callId) const override
    {
        return calls.count(callId) ? std::optional(CallQuality{}) : std::nullopt;
    }
    bool callSecure(int) const override { return false; }

    // The sinks as the phone attached them: per call, and the preview's with its camera.
    std::map<int, VideoSink *> videoSinks;
    VideoSink *previewSink = nullptr;
    QString previewCamera;
    int previewStarts = 0;
    void setCallVideoSink(int callId, VideoSink *sink) override
    {
        if (sink)
            videoSinks[callId] = sink;
        else
            videoSinks.erase(callId);
    }
    int startPreview(const QString &camera, VideoSink *sink) override
    {
        log << QStringLiteral("preview %1").arg(camera);
        ++previewStarts;
        previewCamera = camera;
        previewSink = sink;
        return 0;
    }
    void stopPreview() override
    {
        log << QStringLiteral("stop preview");
        previewSink = nullptr;
    }
    std::optional<CallVideo> callVideo(int) const override { return std::nullopt; }

    int sendMessage(int accountId, const QByteArray &uri, const QString &text) override
    {
        log << QStringLiteral("message %1 %2 %3").arg(accountId).arg(QString::fromUtf8(uri), text);
        return EngineStatus::Success;
    }
    int addBuddy(const QByteArray &uri) override
    {
        log << QStringLiteral("buddy %1").arg(QString::fromUtf8(uri));
        buddies[m_nextBuddy] = {};
        return m_nextBuddy++;
    }
    void removeBuddy(int buddyId) override
    {
        log << QStringLiteral("unbuddy %1").arg(buddyId);
        buddies.erase(buddyId);
    }
    int publishPresence(const QString &activity, const QString &note) override
    {
        log << QStringLiteral("publish %1 %2").arg(activity, note);
        return m_running ? 0 : 1010;
    }
    BuddyPresence buddyPresence(int buddyId) const override
    {
        const auto it = buddies.find(buddyId);
        return it == buddies.end() ? BuddyPresence{} : it->second;
    }

    // Raising callbacks, as iterate() would.
    void raiseRegState(int accountId, int statusCode, const QString &statusText)
    {
        accounts[accountId].statusCode = statusCode;
        accounts[accountId].statusText = statusText;
        m_callbacks.onRegState2(accountId, statusCode);
    }
    void raiseCallState(const CallSnapshot &snapshot) { m_callbacks.onCallState(snapshot); }
    // The call takes this state in the engine (an ended call leaves it), and the state is reported.
    void reportCallState(const CallSnapshot &snapshot)
    {
        if (snapshot.state == CallState::Disconnected)
            calls.erase(snapshot.callId);
        else
            calls[snapshot.callId] = snapshot;
        raiseCallState(snapshot);
    }
    void raiseIncomingCall(int callId) { m_callbacks.onIncomingCall(callId); }
    // The peer of `callId` asks for a transfer to `target`: the engine accepts, places the new
    // call and reports the request and the new call's first state from inside. Returns its id.
    int raiseTransferRequest(int callId, const QString &target)
    {
        int id = 0;
        while (calls.count(id))
            ++id;
        CallSnapshot snapshot;
        snapshot.callId = id;
        snapshot.remoteAddress = target;
        snapshot.state = CallState::Calling;
        calls[id] = snapshot;
        if (m_callbacks.onTransferRequest)
            m_callbacks.onTransferRequest(callId, id, target);
        raise(snapshot);
        return id;
    }
    // The sound played once has ended, as the engine ends it before reporting.
    void raiseSoundEnded()
    {
        soundRunning = false;
        m_callbacks.onSoundEnded();
    }
    const Callbacks &callbacks() const { return m_callbacks; }

private:
    void raise(const CallSnapshot &snapshot)
    {
        if (m_callbacks.onCallState)
            m_callbacks.onCallState(snapshot);
    }
    // The call leaves the engine; its last state is reported from inside.
    void end(int callId, int code)
    {
        CallSnapshot last = calls.at(callId);
        calls.erase(callId);
        last.state = CallState::Disconnected;
        last.mediaStatus = MediaStatus::None;
        last.lastStatusCode = code;
        last.lastStatusText = code == 200 ? QStringLiteral("Normal call clearing") : QStringLiteral("Ended");
        raise(last);
    }

    int logCall(int callId, const QString &what)
    {
        log << QStringLiteral("%1 %2").arg(what).arg(callId);
        return calls.count(callId) ? EngineStatus::Success : EngineStatus::CallNotFound;
    }

    bool m_running = false;
    int m_nextAccount = 0;
    int m_nextBuddy = 0;
};
