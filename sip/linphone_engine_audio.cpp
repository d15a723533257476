/*
 * Handles conferences, microphone and speaker muting, engine gains, audio meters, local sound
 * playback, and per-call quality and encryption reads. Per-call methods resolve the id through
 * liveCall, which returns a retained reference, and answer with EngineStatus codes. The speaker
 * mute lives in m_speakerMuted and is pushed to each call by applyCallAudio, both on every change
 * and when a call's media starts. Playback keeps one player in m_player. The library's end-of-file
 * callback soundEnded either restarts a looping sound or sets m_soundFinished, and onSoundEnded
 * later closes that player and notifies the phone.
 */
#include "sip/linphone_engine.h"

#include "sip/engine_text.h"
#include "sip/volume_levels.h"

#include <QtMath>

#include <algorithm>

namespace {

// True only in states where the call has audio streams that can take a speaker mute: streams
// running, or early media in either direction. Held or ringing calls are skipped here and get the
// mute when their media starts.
bool CarriesAudio(LinphoneCall *call)
{
    const LinphoneCallState state = linphone_call_get_state(call);
    return state == LinphoneCallStateStreamsRunning || state == LinphoneCallStateOutgoingEarlyMedia
        || state == LinphoneCallStateIncomingEarlyMedia;
}

} // namespace

// Adds a running or held call to the single conference in m_conference, creating it on first use.
// Returns InvalidCallState for ringing or connecting calls, and InvalidOperation for server-less
// accounts, a failed creation or a call that did not join.
int LinphoneEngine::conferenceAdd(int callId)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    const LinphoneCallState state = linphone_call_get_state(call.get());
    if (state != LinphoneCallStateStreamsRunning && state != LinphoneCallStatePaused
        && state != LinphoneCallStatePausedByRemote)
        return EngineStatus::InvalidCallState;
    // liblinphone 5.1 crashes when a member whose call came from an account without a server
    // (the local account) leaves or ends: such calls stay out of the conference.
    const AccountIds::Entry *account = m_accounts.find(accountIdOf(call.get()));
    // An account id with no record is refused too, since its registrar cannot be checked.
    if (!account || account->data.config.registrar.isEmpty())
        return EngineStatus::InvalidOperation;
    // liblinphone dissolves the conference when one member is left: a new merge needs a new one.
    if (m_conference && linphone_conference_get_participant_count(m_conference.get()) == 0)
        m_conference.reset();
    if (!m_conference) {
        const LinphonePtr<LinphoneConferenceParams> params(linphone_core_create_conference_params(m_core));
        // Audio only, with the local user as a participant, so the phone itself hears and is heard
        // by every member.
        linphone_conference_params_enable_video(params.get(), FALSE);
        linphone_conference_params_enable_local_participant(params.get(), TRUE);
        m_conference.reset(linphone_core_create_conference_with_params(m_core, params.get()));
        // A failed creation leaves m_conference empty, so the next conferenceAdd tries again.
        if (!m_conference)
            return EngineStatus::InvalidOperation;
    }
    // Its status is no guide (liblinphone 5.1 answers 1 for a call it took): the call's own
    // conference tells.
    linphone_conference_add_participant(m_conference.get(), call.get());
    return linphone_call_get_conference(call.get()) ? EngineStatus::Success : EngineStatus::InvalidOperation;
}

// Returns InvalidCallState for a call in no conference, and InvalidOperation if the call still
// reports a conference after removal.
int LinphoneEngine::conferenceRemove(int callId)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    if (!linphone_call_get_conference(call.get()))
        return EngineStatus::InvalidCallState;
    linphone_core_remove_from_conference(m_core, call.get());
    return linphone_call_get_conference(call.get()) ? EngineStatus::InvalidOperation : EngineStatus::Success;
}

// False for unknown ids, or when no core runs, since liveCall then returns null.
bool LinphoneEngine::inConference(int callId) const
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    return call && linphone_call_get_conference(call.get());
}

// The mic switch is engine-wide, so it covers every call at once, unlike the per-call speaker
// mute. It is a no-op while no core runs.
void LinphoneEngine::setMicrophoneMuted(bool muted)
{
    assertEngineThread();
    if (m_core)
        linphone_core_enable_mic(m_core, muted ? FALSE : TRUE);
}

// The flag is stored first so that calls whose media has not started pick it up later through
// applyCallAudio.
void LinphoneEngine::setSpeakerMuted(bool muted)
{
    assertEngineThread();
    m_speakerMuted = muted;
    for (const auto &[id, entry] : m_calls)
        applyCallAudio(entry.handle.get());
}

// Phone volume levels become linear gains kept in m_outputGain and m_inputGain even when no core
// runs; only a running core receives them, converted to dB.
void LinphoneEngine::setVolumes(int output, int input)
{
    assertEngineThread();
    m_outputGain = SpeakerGain(output);
    // liblinphone's capture device volume is the system mixer's, and there may be none: the
    // level is set in software alone, as when a device volume cannot be set.
    m_inputGain = MicrophoneGain(input, m_config.micAmplification, false);
    if (!m_core)
        return;
    // Software gains of the engine: the running call takes them at once, every other call when
    // its media starts again.
    linphone_core_set_playback_gain_db(m_core, float(GainToDb(m_outputGain)));
    linphone_core_set_mic_gain_db(m_core, float(GainToDb(m_inputGain)));
}

// Reads back the dB gains the core holds, plus the player's volume gain. sound is -1 when nothing
// plays, and SoundGains defaults are returned without a core.
LinphoneEngine::SoundGains LinphoneEngine::currentGains() const
{
    assertEngineThread();
    SoundGains gains;
    if (!m_core)
        return gains;
    gains.speakerDb = linphone_core_get_playback_gain_db(m_core);
    gains.microphoneDb = linphone_core_get_mic_gain_db(m_core);
    gains.sound = m_player ? linphone_player_get_volume_gain(m_player.get()) : -1.0F;
    return gains;
}

// The speaker mute belongs to each call's streams; a call gets it when its media starts and
// again on every change.
void LinphoneEngine::applyCallAudio(LinphoneCall *call) const
{
    if (!CarriesAudio(call))
        return;
    linphone_call_set_speaker_muted(call, m_speakerMuted ? TRUE : FALSE);
}

// Feeds the loudest call with running streams to both meters through LoudestLevels. Returns false
// when no call qualifies, though the pointers are still written from an empty list. Both pointers
// must be valid.
bool LinphoneEngine::audioLevels(int *microphone, int *speaker) const
{
    assertEngineThread();
    std::vector<CallLevel> calls;
    for (const auto &[id, entry] : m_calls) {
        LinphoneCall *call = entry.handle.get();
        // Early-media and held calls stay out of the meters.
        if (linphone_call_get_state(call) == LinphoneCallStateStreamsRunning)
            calls.push_back({linphone_call_get_record_volume(call), linphone_call_get_play_volume(call)});
    }
    const MeterLevels levels = LoudestLevels(calls);
    *microphone = levels.microphone;
    *speaker = levels.speaker;
    return !calls.empty();
}

// Plays the tone locally on the core; nothing is sent to a call, which is sendDtmf's job.
void LinphoneEngine::playDigitTone(char digit, int milliseconds)
{
    assertEngineThread();
    if (m_core)
        linphone_core_play_dtmf(m_core, digit, milliseconds);
}

// Replaces any current sound with the file, on the ringer or the playback device. Returns
// NotRunning without a core, NotFound when the file will not open, and InvalidOperation when no
// player is made or it will not start.
int LinphoneEngine::playSound(const QString &file, bool loop, bool ringDevice)
{
    assertEngineThread();
    // Stopping first means even a failed request leaves nothing playing and clears a pending end
    // notice.
    stopSound();
    if (!m_core)
        return EngineStatus::NotRunning;
    const char *device
        = ringDevice ? linphone_core_get_ringer_device(m_core) : linphone_core_get_playback_device(m_core);
    LinphonePtr<LinphonePlayer> player(linphone_core_create_local_player(m_core, device, nullptr, nullptr));
    if (!player)
        return EngineStatus::InvalidOperation;
    // One callbacks object serves every player, carrying the engine as user data so soundEnded can
    // find it.
    if (!m_playerCallbacks) {
        m_playerCallbacks.reset(linphone_factory_create_player_cbs(linphone_factory_get()));
        linphone_player_cbs_set_user_data(m_playerCallbacks.get(), this);
        linphone_player_cbs_set_eof_reached(m_playerCallbacks.get(), &LinphoneEngine::soundEnded);
    }
    linphone_player_add_callbacks(player.get(), m_playerCallbacks.get());
    if (linphone_player_open(player.get(), file.toLocal8Bit().constData()) != 0)
        return EngineStatus::NotFound;
    if (linphone_player_start(player.get()) != 0) {
        linphone_player_close(player.get());
        return EngineStatus::InvalidOperation;
    }
    // The player's output exists once it plays.
    linphone_player_set_volume_gain(player.get(), float(SoundGain(ringDevice, m_config.ringVolume)));
    // Only a started player becomes m_player, which soundPlaying and soundEnded test.
    m_player = std::move(player);
    m_loopSound = loop;
    return EngineStatus::Success;
}

void LinphoneEngine::stopSound()
{
    assertEngineThread();
    // Cleared first, so an end noticed for a player stopped on purpose is not reported.
    m_soundFinished = false;
    if (!m_player)
        return;
    linphone_player_close(m_player.get());
    m_player.reset();
}

bool LinphoneEngine::soundPlaying() const
{
    assertEngineThread();
    return m_player != nullptr;
}

// Runs inside the library at end of file, and ignores any player that is no longer m_player. A
// looping sound is rewound to 0 and restarted. Otherwise only a flag is set, and closing waits for
// onSoundEnded.
void LinphoneEngine::soundEnded(LinphonePlayer *player)
{
    LinphonePlayerCbs *callbacks = linphone_player_get_current_callbacks(player);
    auto *engine = static_cast<LinphoneEngine *>(callbacks ? linphone_player_cbs_get_user_data(callbacks) : nullptr);
    if (engine && engine->m_player.get() == player) {
        if (engine->m_loopSound) {
            linphone_player_seek(player, 0);
            linphone_player_start(player);
        } else {
            engine->m_soundFinished = true;
        }
    }
}

void LinphoneEngine::onSoundEnded()
{
    // Acts only after soundEnded flagged a finished non-looping sound. stopSound clears the flag
    // before the phone's callback runs, so that callback may start a new sound.
    if (!m_soundFinished)
        return;
    stopSound();
    if (m_callbacks.onSoundEnded)
        m_callbacks.onSoundEnded();
}

// Returns nullopt for unknown calls or when no audio stats exist. Negative library values are
// floored at 0.
std::optional<CallQuality> LinphoneEngine::callQuality(int callId) const
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return std::nullopt;
    const LinphonePtr<LinphoneCallStats> stats(linphone_call_get_audio_stats(call.get()));
    if (!stats)
        return std::nullopt;
    CallQuality quality;
    quality.roundTripSeconds = std::max(0.0F, linphone_call_stats_get_round_trip_delay(stats.get()));
    // Reported in milliseconds, as a percentage.
    quality.jitterSeconds = std::max(0.0F, linphone_call_stats_get_receiver_interarrival_jitter(stats.get())) / 1000.0;
    // For example, 5 (percent) gives 0.05, and 150 clamps to 1.
    quality.lossRate = std::clamp(linphone_call_stats_get_receiver_loss_rate(stats.get()) / 100.0F, 0.0F, 1.0F);
    if (const rtp_stats_t *rtp = linphone_call_stats_get_rtp_stats(stats.get())) {
        quality.packetsReceived = rtp->packet_recv;
        // A negative cumulative loss, as duplicated packets can cause, is reported as 0.
        quality.packetsLost = rtp->cum_packet_loss > 0 ? quint64(rtp->cum_packet_loss) : 0;
    }
    return quality;
}

// True when the negotiated parameters use any media encryption; false for unknown calls or while
// no current parameters exist.
bool LinphoneEngine::callSecure(int callId) const
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    const LinphoneCallParams *current = call ? linphone_call_get_current_params(call.get()) : nullptr;
    return current && linphone_call_params_get_media_encryption(current) != LinphoneMediaEncryptionNone;
}
