#include "sip/linphone_engine.h"

#include <QByteArray>

namespace {

// The extended device list, one reference per element, with a lookup by liblinphone's id.
class DeviceList
{
public:
    explicit DeviceList(LinphoneCore *core)
        : m_list(linphone_core_get_extended_audio_devices(core))
    { }
    ~DeviceList() { bctbx_list_free_with_data(m_list, &Unref); }

    DeviceList(const DeviceList &) = delete;
    DeviceList &operator=(const DeviceList &) = delete;

    LinphoneAudioDevice *find(const char *id, LinphoneAudioDeviceCapabilities capability) const
    {
        if (!id)
            return nullptr;
        const QByteArray wanted(id);
        for (const bctbx_list_t *item = m_list; item; item = item->next) {
            auto *device = static_cast<LinphoneAudioDevice *>(item->data);
            if (linphone_audio_device_has_capability(device, capability)
                && wanted == linphone_audio_device_get_id(device))
                return device;
        }
        return nullptr;
    }

private:
    static void Unref(void *device) { linphone_audio_device_unref(static_cast<LinphoneAudioDevice *>(device)); }

    bctbx_list_t *m_list;
};

// Calls whose audio streams exist: those a device change can move. A call still ringing has
// none (its ringtone is the phone's sound on the ring device, which stays where it is).
bool HasAudioStreams(LinphoneCall *call)
{
    switch (linphone_call_get_state(call)) {
    case LinphoneCallStateOutgoingEarlyMedia:
    case LinphoneCallStateIncomingEarlyMedia:
    case LinphoneCallStateConnected:
    case LinphoneCallStateStreamsRunning:
    case LinphoneCallStatePausing:
    case LinphoneCallStatePaused:
    case LinphoneCallStateResuming:
    case LinphoneCallStatePausedByRemote:
    case LinphoneCallStateUpdating:
    case LinphoneCallStateUpdatedByRemote:
    case LinphoneCallStateEarlyUpdating:
    case LinphoneCallStateEarlyUpdatedByRemote: return true;
    default: return false;
    }
}

QString DeviceName(const LinphoneAudioDevice *device)
{
    return device ? Text(linphone_audio_device_get_device_name(device)) : QString();
}

} // namespace

// Reading the lists asks the sound server and the camera drivers: a few milliseconds on the GUI
// thread, once per burst of device changes.
void LinphoneEngine::refreshSoundDevices(const QString &capture, const QString &playback, const QString &ring)
{
    assertEngineThread();
    if (!m_core)
        return;
    linphone_core_reload_sound_devices(m_core);
    linphone_core_reload_video_devices(m_core);
    setSoundDevices(capture, playback, ring);
    moveCallAudio();
}

// The core's devices apply to calls that start from now on; running calls are switched one by
// one. Calls playing from files (no sound card) have nothing to move.
void LinphoneEngine::moveCallAudio()
{
    if (m_config.useSoundFiles)
        return;
    const DeviceList devices(m_core);
    LinphoneAudioDevice *input
        = devices.find(linphone_core_get_capture_device(m_core), LinphoneAudioDeviceCapabilityRecord);
    LinphoneAudioDevice *output
        = devices.find(linphone_core_get_playback_device(m_core), LinphoneAudioDeviceCapabilityPlay);
    // The conference mixes its members on its own devices.
    bool conferenceMoved = false;
    for (const auto &[id, entry] : m_calls) {
        LinphoneCall *call = entry.handle.get();
        if (!HasAudioStreams(call))
            continue;
        if (linphone_call_get_conference(call)) {
            if (m_conference && !conferenceMoved) {
                linphone_conference_set_input_audio_device(m_conference.get(), input);
                linphone_conference_set_output_audio_device(m_conference.get(), output);
                conferenceMoved = true;
            }
            continue;
        }
        // Null leaves that direction as it is.
        linphone_call_set_input_audio_device(call, input);
        linphone_call_set_output_audio_device(call, output);
    }
}

LinphoneEngine::SoundDeviceChoice LinphoneEngine::callSoundDevices(int callId) const
{
    assertEngineThread();
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return {};
    return {DeviceName(linphone_call_get_input_audio_device(call.get())),
            DeviceName(linphone_call_get_output_audio_device(call.get())), QString()};
}
