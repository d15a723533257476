#include "sip/linphone_engine.h"

#include "sip/engine_text.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msvideo.h>

#include <mutex>
#include <set>

// Video reaches the phone's widgets through a display filter of our own: liblinphone hands the
// "native window id" of a call or of the preview to the display filter unchanged, so the id is a
// DisplayTarget, an object of the adapter that names the phone's sink. Native windows are no
// way: the stock X11 filter needs an XVideo port (black under Xvfb) and the GLX one crashed.
//
// The filter runs on mediastreamer's video thread. It looks its target up in the set of live
// targets under one lock, which setCallVideoSink(), stopPreview() and the end of a target also
// take: once they return, no frame reaches the sink they replaced.

namespace {

constexpr char kDisplayFilterName[] = "HalcyraDisplay";

std::mutex &TargetsLock()
{
    static std::mutex lock;
    return lock;
}

std::set<const void *> &LiveTargets()
{
    static std::set<const void *> targets;
    return targets;
}

struct DisplayState
{
    // The id liblinphone gave; a DisplayTarget when it is one of the live ones.
    void *windowId = nullptr;
};

void DisplayInit(MSFilter *filter)
{
    filter->data = new DisplayState;
}

void DisplayUninit(MSFilter *filter)
{
    const std::lock_guard<std::mutex> guard(TargetsLock());
    delete static_cast<DisplayState *>(filter->data);
    filter->data = nullptr;
}

// The sink of the filter's target now; null when it has none. Under TargetsLock().
VideoSink *SinkOf(const DisplayState *state)
{
    if (!state->windowId || LiveTargets().count(state->windowId) == 0)
        return nullptr;
    return static_cast<const VideoDisplayTarget *>(state->windowId)->sink;
}

// The newest picture of an input, converted at its sink's size and handed over; nothing without
// a sink.
void ShowNewest(const DisplayState *state, VideoPicture which, mblk_t *newest)
{
    QSize largest;
    {
        const std::lock_guard<std::mutex> guard(TargetsLock());
        const VideoSink *sink = SinkOf(state);
        if (!sink)
            return;
        largest = sink->largestPicture();
    }
    MSPicture picture{};
    if (ms_yuv_buf_init_from_mblk(&picture, newest) != 0)
        return;
    const std::uint8_t *const planes[3] = {picture.planes[0], picture.planes[1], picture.planes[2]};
    VideoFrame frame
        = FrameFromYuv420(planes, picture.strides, picture.w, picture.h, largest.width(), largest.height());
    if (frame.isNull())
        return;
    const std::lock_guard<std::mutex> guard(TargetsLock());
    if (VideoSink *sink = SinkOf(state))
        sink->deliver(which, std::move(frame));
}

// Every tick of the video thread; most ticks bring no picture and take no lock.
void DisplayProcess(MSFilter *filter)
{
    const auto *state = static_cast<const DisplayState *>(filter->data);
    // Input 0 carries the peer's picture, input 1 our camera's.
    for (int input = 0; input < 2; ++input) {
        MSQueue *queue = filter->inputs[input];
        if (!queue)
            continue;
        if (mblk_t *newest = ms_queue_peek_last(queue))
            ShowNewest(state, input == 0 ? VideoPicture::Remote : VideoPicture::Self, newest);
        ms_queue_flush(queue);
    }
}

int DisplaySetWindowId(MSFilter *filter, void *argument)
{
    const std::lock_guard<std::mutex> guard(TargetsLock());
    static_cast<DisplayState *>(filter->data)->windowId = *static_cast<void **>(argument);
    return 0;
}

int DisplayGetWindowId(MSFilter *filter, void *argument)
{
    const std::lock_guard<std::mutex> guard(TargetsLock());
    *static_cast<void **>(argument) = static_cast<DisplayState *>(filter->data)->windowId;
    return 0;
}

// Settings of drawing that the widgets decide themselves.
int DisplayIgnore(MSFilter *, void *)
{
    return 0;
}

MSFilterMethod kDisplayMethods[] = {
    {MS_VIDEO_DISPLAY_SET_NATIVE_WINDOW_ID, DisplaySetWindowId},
    {MS_VIDEO_DISPLAY_GET_NATIVE_WINDOW_ID, DisplayGetWindowId},
    {MS_FILTER_SET_VIDEO_SIZE, DisplayIgnore},
    {MS_VIDEO_DISPLAY_ENABLE_AUTOFIT, DisplayIgnore},
    {MS_VIDEO_DISPLAY_SET_LOCAL_VIEW_MODE, DisplayIgnore},
    {MS_VIDEO_DISPLAY_ENABLE_MIRRORING, DisplayIgnore},
    {MS_VIDEO_DISPLAY_SET_LOCAL_VIEW_SCALEFACTOR, DisplayIgnore},
    {MS_VIDEO_DISPLAY_SET_BACKGROUND_COLOR, DisplayIgnore},
    {MS_VIDEO_DISPLAY_SHOW_VIDEO, DisplayIgnore},
    {MS_VIDEO_DISPLAY_ZOOM, DisplayIgnore},
    {MS_VIDEO_DISPLAY_SET_DEVICE_ORIENTATION, DisplayIgnore},
    {MS_VIDEO_DISPLAY_SET_MODE, DisplayIgnore},
    {0, nullptr},
};

MSFilterDesc kDisplayFilter = {
    MS_FILTER_PLUGIN_ID,
    kDisplayFilterName,
    "Hands video frames to the phone's widgets",
    MS_FILTER_OTHER,
    nullptr,
    2,
    0,
    DisplayInit,
    nullptr,
    DisplayProcess,
    nullptr,
    DisplayUninit,
    kDisplayMethods,
    0,
};

} // namespace

VideoDisplayTarget *LinphoneEngine::newDisplayTarget()
{
    auto target = std::make_unique<VideoDisplayTarget>();
    VideoDisplayTarget *raw = target.get();
    const std::lock_guard<std::mutex> guard(TargetsLock());
    LiveTargets().insert(raw);
    m_displayTargets.push_back(std::move(target));
    return raw;
}

void LinphoneEngine::setTargetSink(VideoDisplayTarget *target, VideoSink *sink)
{
    const std::lock_guard<std::mutex> guard(TargetsLock());
    target->sink = sink;
}

void LinphoneEngine::dropDisplayTarget(VideoDisplayTarget *target)
{
    if (!target)
        return;
    {
        const std::lock_guard<std::mutex> guard(TargetsLock());
        LiveTargets().erase(target);
    }
    std::erase_if(m_displayTargets,
                  [target](const std::unique_ptr<VideoDisplayTarget> &kept) { return kept.get() == target; });
}

void LinphoneEngine::dropDisplayTargets()
{
    {
        const std::lock_guard<std::mutex> guard(TargetsLock());
        for (const auto &target : m_displayTargets)
            LiveTargets().erase(target.get());
    }
    m_displayTargets.clear();
    m_previewTarget = nullptr;
}

// Cameras and the display, set up when the core is made: the display filter above, the camera
// the settings name (the engine's static picture stands in without one), and video in a
// re-INVITE accepted only by calls that have video already.
void LinphoneEngine::applyVideoSettings(const EngineConfig &config)
{
    ms_factory_register_filter(linphone_core_get_ms_factory(m_core), &kDisplayFilter);
    linphone_core_set_video_display_filter(m_core, kDisplayFilterName);
    linphone_core_enable_video_capture(m_core, TRUE);
    linphone_core_enable_video_display(m_core, TRUE);
    // Our camera's picture during a call goes to the preview's sink, as before the call.
    linphone_core_use_preview_window(m_core, TRUE);
    LinphoneVideoActivationPolicy *policy = linphone_factory_create_video_activation_policy(linphone_factory_get());
    linphone_video_activation_policy_set_automatically_accept(policy, FALSE);
    linphone_video_activation_policy_set_automatically_initiate(policy, FALSE);
    linphone_core_set_video_activation_policy(m_core, policy);
    linphone_video_activation_policy_unref(policy);
    m_videoCaptureDevice = config.videoCaptureDevice;
    selectCamera(m_videoCaptureDevice);
}

void LinphoneEngine::selectCamera(const QString &name)
{
    if (name.isEmpty())
        return;
    // By the name users see; liblinphone's own name is taken too.
    for (const QString &id : videoDeviceIds()) {
        if (CameraName(id) == name || id == name) {
            linphone_core_set_video_device(m_core, id.toUtf8().constData());
            return;
        }
    }
}

void LinphoneEngine::setCallVideoSink(int callId, VideoSink *sink)
{
    assertEngineThread();
    CallIds::Entry *entry = m_calls.find(callId);
    if (!entry)
        return;
    CallRecord &record = entry->data;
    if (!record.display) {
        if (!sink)
            return;
        record.display = newDisplayTarget();
        setTargetSink(record.display, sink);
        linphone_call_set_native_video_window_id(entry->handle.get(), record.display);
        return;
    }
    setTargetSink(record.display, sink);
}

// liblinphone forgets a window id given before the call has its video stream (an incoming call
// before its answer): it is given again whenever the call's streams (re)start.
void LinphoneEngine::applyCallDisplay(LinphoneCall *call, const CallRecord &record)
{
    if (record.display)
        linphone_call_set_native_video_window_id(call, record.display);
}

int LinphoneEngine::startPreview(const QString &camera, VideoSink *sink)
{
    assertEngineThread();
    if (!m_core)
        return EngineStatus::NotRunning;
    if (!m_previewTarget) {
        m_previewTarget = newDisplayTarget();
        linphone_core_set_native_preview_window_id(m_core, m_previewTarget);
    }
    setTargetSink(m_previewTarget, sink);
    const QString wanted = camera.isEmpty() ? m_videoCaptureDevice : camera;
    const QString current = Text(linphone_core_get_video_device(m_core));
    if (!wanted.isEmpty() && wanted != current && wanted != CameraName(current)) {
        // Another camera: the running preview starts again on it.
        linphone_core_enable_video_preview(m_core, FALSE);
        selectCamera(wanted);
    }
    linphone_core_enable_video_preview(m_core, TRUE);
    return linphone_core_video_preview_enabled(m_core) ? EngineStatus::Success : EngineStatus::Unknown;
}

void LinphoneEngine::stopPreview()
{
    assertEngineThread();
    if (!m_core)
        return;
    if (m_previewTarget)
        setTargetSink(m_previewTarget, nullptr);
    linphone_core_enable_video_preview(m_core, FALSE);
    // A camera chosen for the preview alone gives way to the configured one again.
    selectCamera(m_videoCaptureDevice);
}

std::optional<CallVideo> LinphoneEngine::callVideo(int callId) const
{
    assertEngineThread();
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return std::nullopt;
    const LinphoneCallParams *current = linphone_call_get_current_params(call.get());
    if (!current || !linphone_call_params_video_enabled(current))
        return std::nullopt;
    CallVideo video;
    const LinphoneMediaDirection direction = linphone_call_params_get_video_direction(current);
    video.sending = direction == LinphoneMediaDirectionSendRecv || direction == LinphoneMediaDirectionSendOnly;
    video.receiving = direction == LinphoneMediaDirectionSendRecv || direction == LinphoneMediaDirectionRecvOnly;
    const LinphonePtr<LinphoneCallStats> stats(linphone_call_get_video_stats(call.get()));
    if (stats) {
        if (const rtp_stats_t *rtp = linphone_call_stats_get_rtp_stats(stats.get())) {
            video.packetsSent = rtp->packet_sent;
            video.packetsReceived = rtp->packet_recv;
        }
    }
    return video;
}
