#include "sip/linphone_engine.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A payload type list as liblinphone hands it out: the list and one reference per element.
class PayloadTypes
{
public:
    explicit PayloadTypes(bctbx_list_t *list)
        : m_list(list)
    {
        for (const bctbx_list_t *item = list; item; item = item->next)
            m_types.push_back(static_cast<LinphonePayloadType *>(item->data));
    }
    ~PayloadTypes() { bctbx_list_free_with_data(m_list, &Unref); }

    PayloadTypes(const PayloadTypes &) = delete;
    PayloadTypes &operator=(const PayloadTypes &) = delete;

    const std::vector<LinphonePayloadType *> &types() const { return m_types; }

private:
    static void Unref(void *type) { linphone_payload_type_unref(static_cast<LinphonePayloadType *>(type)); }

    bctbx_list_t *m_list;
    std::vector<LinphonePayloadType *> m_types;
};

// An extended audio device list with one reference per element.
class AudioDevices
{
public:
    explicit AudioDevices(bctbx_list_t *list)
        : m_list(list)
    { }
    ~AudioDevices() { bctbx_list_free_with_data(m_list, &Unref); }

    AudioDevices(const AudioDevices &) = delete;
    AudioDevices &operator=(const AudioDevices &) = delete;

    const bctbx_list_t *list() const { return m_list; }

private:
    static void Unref(void *device) { linphone_audio_device_unref(static_cast<LinphoneAudioDevice *>(device)); }

    bctbx_list_t *m_list;
};

QString CodecIdOf(const LinphonePayloadType *type)
{
    return CatalogueCodecId(linphone_payload_type_get_mime_type(type), linphone_payload_type_get_clock_rate(type),
                            linphone_payload_type_get_channels(type));
}

std::vector<CodecInfo> CodecsOf(bctbx_list_t *list)
{
    const PayloadTypes types(list);
    std::vector<CodecInfo> codecs;
    for (const LinphonePayloadType *type : types.types())
        codecs.push_back(CodecInfo{CodecIdOf(type), linphone_payload_type_enabled(type) != FALSE});
    return codecs;
}

// An entry of the codec setting names a codec by its leading parts ("PCMU/8000/1", "pcmu/8000").
bool CodecIdMatches(const QString &codecId, const QString &wanted)
{
    const QStringList have = codecId.split(u'/');
    const QStringList want = wanted.trimmed().split(u'/');
    if (want.size() > have.size() || want.constFirst().isEmpty())
        return false;
    for (qsizetype part = 0; part < want.size(); ++part) {
        if (have.at(part).compare(want.at(part), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// liblinphone takes the list as the new order and does not keep it.
void SetPayloadTypes(LinphoneCore *core, const std::vector<LinphonePayloadType *> &ordered, bool audio)
{
    bctbx_list_t *list = nullptr;
    for (LinphonePayloadType *type : ordered)
        list = bctbx_list_append(list, type);
    if (audio)
        linphone_core_set_audio_payload_types(core, list);
    else
        linphone_core_set_video_payload_types(core, list);
    bctbx_list_free(list);
}

QString MimeName(const QString &codecId)
{
    return codecId.section(u'/', 0, 0).trimmed();
}

} // namespace

QString CatalogueCodecId(const char *mimeType, int clockRate, int channels)
{
    const QString name = QString::fromUtf8(mimeType);
    // G.722 samples at 16 kHz but announces an RTP clock of 8000 Hz (RFC 3551).
    if (name.compare(u"G722"_s, Qt::CaseInsensitive) == 0 && clockRate == 8000)
        clockRate = 16000;
    return u"%1/%2/%3"_s.arg(name).arg(clockRate).arg(qMax(channels, 1));
}

void LinphoneEngine::rememberDefaultSoundDevices()
{
    const auto text = [](const char *id) { return id ? QString::fromUtf8(id) : QString(); };
    m_defaultCapture = text(linphone_core_get_capture_device(m_core));
    m_defaultPlayback = text(linphone_core_get_playback_device(m_core));
    m_defaultRing = text(linphone_core_get_ringer_device(m_core));
}

std::vector<SoundDevice> LinphoneEngine::soundDevices() const
{
    assertEngineThread();
    std::vector<SoundDevice> devices;
    if (!m_core)
        return devices;
    const AudioDevices list(linphone_core_get_extended_audio_devices(m_core));
    for (const bctbx_list_t *item = list.list(); item; item = item->next) {
        const auto *device = static_cast<const LinphoneAudioDevice *>(item->data);
        SoundDevice entry;
        entry.name = QString::fromUtf8(linphone_audio_device_get_device_name(device));
        entry.canCapture = linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityRecord);
        entry.canPlay = linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityPlay);
        devices.push_back(entry);
    }
    return devices;
}

// Users see device names (a PulseAudio device's description); liblinphone wants its own ids
// ("PulseAudio Unknown: <description>"). A later match replaces an earlier one.
QString LinphoneEngine::soundDeviceId(const QString &name, LinphoneAudioDeviceCapabilities capability) const
{
    QString id;
    if (name.isEmpty())
        return id;
    const AudioDevices list(linphone_core_get_extended_audio_devices(m_core));
    for (const bctbx_list_t *item = list.list(); item; item = item->next) {
        const auto *device = static_cast<const LinphoneAudioDevice *>(item->data);
        if (linphone_audio_device_has_capability(device, capability)
            && QString::fromUtf8(linphone_audio_device_get_device_name(device)) == name)
            id = QString::fromUtf8(linphone_audio_device_get_id(device));
    }
    return id;
}

QString LinphoneEngine::soundDeviceName(const char *id) const
{
    const QString wanted = id ? QString::fromUtf8(id) : QString();
    const AudioDevices list(linphone_core_get_extended_audio_devices(m_core));
    for (const bctbx_list_t *item = list.list(); item; item = item->next) {
        const auto *device = static_cast<const LinphoneAudioDevice *>(item->data);
        if (QString::fromUtf8(linphone_audio_device_get_id(device)) == wanted)
            return QString::fromUtf8(linphone_audio_device_get_device_name(device));
    }
    return {};
}

LinphoneEngine::SoundDeviceChoice LinphoneEngine::currentSoundDevices() const
{
    assertEngineThread();
    if (!m_core)
        return {};
    return {soundDeviceName(linphone_core_get_capture_device(m_core)),
            soundDeviceName(linphone_core_get_playback_device(m_core)),
            soundDeviceName(linphone_core_get_ringer_device(m_core))};
}

void LinphoneEngine::setSoundDevices(const QString &capture, const QString &playback, const QString &ring)
{
    assertEngineThread();
    if (!m_core)
        return;
    const auto choose
        = [](const QString &found, const QString &fallback) { return (found.isEmpty() ? fallback : found).toUtf8(); };
    const QByteArray captureId = choose(soundDeviceId(capture, LinphoneAudioDeviceCapabilityRecord), m_defaultCapture);
    const QByteArray playbackId = choose(soundDeviceId(playback, LinphoneAudioDeviceCapabilityPlay), m_defaultPlayback);
    const QByteArray ringId = choose(soundDeviceId(ring, LinphoneAudioDeviceCapabilityPlay), m_defaultRing);
    if (!captureId.isEmpty())
        linphone_core_set_capture_device(m_core, captureId.constData());
    if (!playbackId.isEmpty())
        linphone_core_set_playback_device(m_core, playbackId.constData());
    if (!ringId.isEmpty())
        linphone_core_set_ringer_device(m_core, ringId.constData());
}

QStringList LinphoneEngine::videoDeviceIds() const
{
    QStringList ids;
    // The names belong to the core; only the list is ours.
    bctbx_list_t *list = linphone_core_get_video_devices_list(m_core);
    for (const bctbx_list_t *item = list; item; item = item->next)
        ids << QString::fromUtf8(static_cast<const char *>(item->data));
    bctbx_list_free(list);
    return ids;
}

QString CameraName(const QString &engineId, const QString &deviceClassFolder)
{
    // liblinphone names a V4L2 camera by its device node; the name the user knows (the card's,
    // as the camera tells it) is in sysfs.
    static const QString prefix = QStringLiteral("V4L2: /dev/");
    if (!engineId.startsWith(prefix))
        return engineId;
    const QString node = engineId.mid(prefix.size());
    if (node.isEmpty() || node.contains(u'/') || node.startsWith(u'.'))
        return engineId;
    QFile file(deviceClassFolder + u'/' + node + QStringLiteral("/name"));
    if (!file.open(QIODevice::ReadOnly))
        return engineId;
    const QString name = QString::fromUtf8(file.read(256)).trimmed();
    return name.isEmpty() ? engineId : name;
}

std::vector<VideoDevice> LinphoneEngine::videoDevices() const
{
    assertEngineThread();
    std::vector<VideoDevice> devices;
    if (!m_core)
        return devices;
    for (const QString &id : videoDeviceIds())
        devices.push_back(VideoDevice{CameraName(id), true});
    return devices;
}

std::vector<CodecInfo> LinphoneEngine::audioCodecs() const
{
    assertEngineThread();
    return m_core ? CodecsOf(linphone_core_get_audio_payload_types(m_core)) : std::vector<CodecInfo>();
}

std::vector<CodecInfo> LinphoneEngine::videoCodecs() const
{
    assertEngineThread();
    return m_core ? CodecsOf(linphone_core_get_video_payload_types(m_core)) : std::vector<CodecInfo>();
}

void LinphoneEngine::setAudioCodecOrder(const QStringList &codecIds)
{
    assertEngineThread();
    if (!m_core)
        return;
    const PayloadTypes types(linphone_core_get_audio_payload_types(m_core));
    std::vector<LinphonePayloadType *> ordered;
    for (const QString &wanted : codecIds) {
        for (LinphonePayloadType *type : types.types()) {
            if (CodecIdMatches(CodecIdOf(type), wanted)
                && std::find(ordered.begin(), ordered.end(), type) == ordered.end()) {
                linphone_payload_type_enable(type, TRUE);
                ordered.push_back(type);
            }
        }
    }
    for (LinphonePayloadType *type : types.types()) {
        if (std::find(ordered.begin(), ordered.end(), type) == ordered.end()) {
            linphone_payload_type_enable(type, FALSE);
            ordered.push_back(type);
        }
    }
    SetPayloadTypes(m_core, ordered, true);
}

// H263-1998 does not exist in this engine: its switch changes nothing.
void LinphoneEngine::setVideoCodecs(const QString &preferred, bool h264, bool h263, bool vp8, int bitrate)
{
    assertEngineThread();
    if (!m_core)
        return;
    const PayloadTypes types(linphone_core_get_video_payload_types(m_core));
    const QString preferredName = MimeName(preferred);
    std::vector<LinphonePayloadType *> ordered;
    for (LinphonePayloadType *type : types.types()) {
        const QString name = QString::fromUtf8(linphone_payload_type_get_mime_type(type));
        if (!preferredName.isEmpty() && name.compare(preferredName, Qt::CaseInsensitive) == 0) {
            linphone_payload_type_enable(type, TRUE);
            ordered.insert(ordered.begin(), type);
        } else {
            ordered.push_back(type);
        }
        std::optional<bool> enabled;
        if (name == u"H264"_s)
            enabled = h264;
        else if (name == u"H263-1998"_s)
            enabled = h263;
        else if (name == u"VP8"_s)
            enabled = vp8;
        if (!enabled)
            continue;
        linphone_payload_type_enable(type, *enabled ? TRUE : FALSE);
        if (*enabled && bitrate > 0)
            linphone_payload_type_set_normal_bitrate(type, bitrate);
    }
    SetPayloadTypes(m_core, ordered, false);
}
