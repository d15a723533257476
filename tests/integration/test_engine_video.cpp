#include "sip/engine_text.h"
#include "sip/linphone_engine.h"

#include "tests/integration/call_reports.h"
#include "tests/integration/engine_test_support.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Counts the frames the engine delivers, on its video thread, and whether they show a picture.
class CountingSink : public VideoSink
{
public:
    void deliver(VideoPicture picture, VideoFrame frame) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        Counts &counts = picture == VideoPicture::Remote ? m_remote : m_self;
        ++counts.frames;
        if (ShowsSomething(frame))
            ++counts.pictures;
        counts.width = frame.width;
        counts.height = frame.height;
    }

    struct Counts
    {
        int frames = 0;
        int pictures = 0; // frames that are neither one colour nor black
        int width = 0;
        int height = 0;
    };
    Counts remote() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_remote;
    }
    Counts self() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_self;
    }

private:
    static bool ShowsSomething(const VideoFrame &frame)
    {
        const auto *pixels = reinterpret_cast<const quint32 *>(frame.pixels.constData());
        const qsizetype count = qsizetype(frame.width) * frame.height;
        if (count == 0 || frame.pixels.size() != count * 4)
            return false;
        return std::any_of(pixels, pixels + count, [first = pixels[0]](quint32 pixel) { return pixel != first; });
    }

    mutable std::mutex m_lock;
    Counts m_remote;
    Counts m_self;
};

struct CodecCase
{
    const char *name; // as the engine lists it
    bool h264;
    bool vp8;
};

// Two engines with video on 127.0.0.1; without a camera the engine's static picture is sent.
class EngineVideoTest : public ::testing::TestWithParam<CodecCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dataA.isValid() && m_dataB.isValid());
        const int portA = EngineTest::FreePorts(27200);
        const int portB = EngineTest::FreePorts(portA + 1);
        EngineConfig a = EngineTest::LoopbackConfig(m_dataA.path(), portA);
        a.rtpPortMin = 27300;
        a.rtpPortMax = 27349;
        EngineConfig b = EngineTest::LoopbackConfig(m_dataB.path(), portB);
        b.rtpPortMin = 27350;
        b.rtpPortMax = 27399;
        ASSERT_TRUE(m_a.start(a));
        ASSERT_TRUE(m_b.start(b));
        m_a.setCallbacks(m_reportsA.callbacks());
        m_b.setCallbacks(m_reportsB.callbacks());
        EngineAccountConfig alice;
        alice.identity = u"<sip:alice@127.0.0.1>"_s;
        m_alice = m_a.addAccount(alice, true, nullptr);
        EngineAccountConfig bob;
        bob.identity = u"<sip:bob@127.0.0.1>"_s;
        ASSERT_EQ(m_b.addAccount(bob, true, nullptr), 0);
        m_bobUri = u"sip:bob@127.0.0.1:%1"_s.arg(portB).toUtf8();
    }

    bool Iterate(const std::function<bool()> &done, int milliseconds = 20000)
    {
        return EngineTest::IterateUntil({&m_a, &m_b}, done, milliseconds);
    }

    bool HasCodec(const QString &name) const
    {
        const std::vector<CodecInfo> codecs = m_a.videoCodecs();
        return std::any_of(codecs.begin(), codecs.end(),
                           [&name](const CodecInfo &codec) { return codec.id.startsWith(name + u'/'); });
    }

    // A calls B with video and B answers as `answerVideo` says; the ids on both sides.
    // The sinks are attached as the phone attaches them: when the call appears, before its video.
    std::pair<int, int> Connect(bool answerVideo)
    {
        int status = -1;
        const int caller = m_a.makeCall(m_alice, m_bobUri, true, &status);
        EXPECT_EQ(status, EngineStatus::Success);
        m_a.setCallVideoSink(caller, &m_sinkA);
        EXPECT_TRUE(Iterate([&] { return !m_reportsB.incoming.empty(); }));
        const int callee = m_reportsB.incoming.empty() ? -1 : m_reportsB.incoming.back();
        m_b.setCallVideoSink(callee, &m_sinkB);
        EXPECT_EQ(m_b.answer(callee, 200, answerVideo, QString()), EngineStatus::Success);
        EXPECT_TRUE(Iterate([&] { return m_reportsA.connected(caller) && m_reportsB.connected(callee); }));
        return {caller, callee};
    }

    static bool BothWays(const std::optional<CallVideo> &video)
    {
        return video && video->sending && video->receiving && video->packetsSent > 0 && video->packetsReceived > 0;
    }

    QTemporaryDir m_dataA;
    QTemporaryDir m_dataB;
    // Before the engines: a call still up when they stop reports its end into them, and its
    // pictures until then.
    EngineTest::CallReports m_reportsA;
    EngineTest::CallReports m_reportsB;
    CountingSink m_sinkA;
    CountingSink m_sinkB;
    CountingSink m_preview;
    LinphoneEngine m_a;
    LinphoneEngine m_b;
    int m_alice = -1;
    QByteArray m_bobUri;
};

TEST_P(EngineVideoTest, PicturesTravelBothWaysIntoTheSinks)
{
    const CodecCase codec = GetParam();
    if (!HasCodec(QString::fromLatin1(codec.name)))
        GTEST_SKIP() << codec.name << " is not installed";
    if (codec.h264 && EngineTest::kSanitized)
        GTEST_SKIP() << "liblinphone leaks in H.264 negotiation (see engine_test_support.h)";
    for (LinphoneEngine *engine : {&m_a, &m_b})
        engine->setVideoCodecs(QString(), codec.h264, false, codec.vp8, 0);

    CountingSink &preview = m_preview;
    CountingSink &sinkA = m_sinkA;
    CountingSink &sinkB = m_sinkB;
    ASSERT_EQ(m_a.startPreview(QString(), &preview), EngineStatus::Success);
    const auto [caller, callee] = Connect(true);

    ASSERT_TRUE(Iterate([&] {
        return BothWays(m_a.callVideo(caller)) && BothWays(m_b.callVideo(callee)) && sinkA.remote().pictures >= 2
            && sinkB.remote().pictures >= 2;
    })) << "A remote "
        << sinkA.remote().frames << ", B remote " << sinkB.remote().frames;
    EXPECT_GT(sinkA.remote().width, 0);
    EXPECT_GT(sinkA.remote().height, 0);
    // Our own camera shows in the preview while the call runs.
    ASSERT_TRUE(Iterate([&] { return preview.self().pictures + preview.remote().pictures > 0; }));

    // Once detached, a sink receives nothing more while the other side's goes on.
    m_a.setCallVideoSink(caller, nullptr);
    const int detachedAt = sinkA.remote().frames;
    const int otherAt = sinkB.remote().frames;
    ASSERT_TRUE(Iterate([&] { return sinkB.remote().frames >= otherAt + 2; }));
    EXPECT_EQ(sinkA.remote().frames, detachedAt);

    m_a.stopPreview();
    EXPECT_EQ(m_a.hangup(caller, 0), EngineStatus::Success);
    EXPECT_TRUE(Iterate([&] { return m_reportsA.ended(caller) && m_reportsB.ended(callee); }));
}

INSTANTIATE_TEST_SUITE_P(Codecs, EngineVideoTest,
                         ::testing::Values(CodecCase{"H264", true, false}, CodecCase{"VP8", false, true}),
                         [](const ::testing::TestParamInfo<CodecCase> &param) {
                             return std::string(param.param.name);
                         });

class EngineVideoOfferTest : public EngineVideoTest
{
};

// A video offer answered without video: the call runs with audio alone.
TEST_F(EngineVideoOfferTest, AnsweringWithoutVideoKeepsTheAudio)
{
    const auto [caller, callee] = Connect(false);
    ASSERT_TRUE(Iterate([&] {
        return m_reportsA.mediaOf(caller) == MediaStatus::Active && m_reportsB.mediaOf(callee) == MediaStatus::Active;
    }));
    EXPECT_FALSE(m_a.callVideo(caller));
    EXPECT_FALSE(m_b.callVideo(callee));
    const std::optional<CallSnapshot> snapshot = m_a.callSnapshot(caller);
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->hasVideo);
    EXPECT_EQ(m_a.hangup(caller, 0), EngineStatus::Success);
    EXPECT_TRUE(Iterate([&] { return m_reportsB.ended(callee); }));
}

// Cameras go by the names users know; what is no V4L2 node keeps liblinphone's name.
TEST(CameraNameTest, V4l2CamerasByTheirCardNames)
{
    QTemporaryDir sysfs;
    ASSERT_TRUE(QDir(sysfs.path()).mkpath(u"video0"_s));
    QFile name(sysfs.filePath(u"video0/name"_s));
    ASSERT_TRUE(name.open(QIODevice::WriteOnly));
    name.write("Integrated Camera: Integrated C\n");
    name.close();
    const struct
    {
        QString id;
        QString shown;
    } cases[] = {
        {u"V4L2: /dev/video0"_s, u"Integrated Camera: Integrated C"_s},
        {u"V4L2: /dev/video7"_s, u"V4L2: /dev/video7"_s}, // no such node
        {u"V4L2: /dev/../video0"_s, u"V4L2: /dev/../video0"_s},
        {u"StaticImage: Static picture"_s, u"StaticImage: Static picture"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CameraName(c.id, sysfs.path()), c.shown) << c.id.toStdString();
}

// A call answered with audio alone refuses video that the peer offers later, and goes on.
TEST(EngineVideoReinvite, AudioCallRefusesVideoInReinvite)
{
    if (QStringLiteral(HALCYRA_SIPP_PROGRAM).isEmpty())
        GTEST_SKIP() << "sipp is not installed";
    EngineTest::EnsureApplication();
    QTemporaryDir data;
    const int port = EngineTest::FreePorts(27420);
    EngineConfig config = EngineTest::LoopbackConfig(data.path(), port);
    config.rtpPortMin = 27440;
    config.rtpPortMax = 27479;
    EngineTest::CallReports reports; // outlives the engine, which reports into it until it stops
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(config));
    Engine::Callbacks callbacks = reports.callbacks();
    callbacks.onIncomingCall = [&](int callId) {
        reports.incoming.push_back(callId);
        // Answered from the loop below, after the callback: the phone never answers inside one.
    };
    engine.setCallbacks(std::move(callbacks));
    EngineAccountConfig bob;
    bob.identity = u"<sip:bob@127.0.0.1>"_s;
    ASSERT_EQ(engine.addAccount(bob, true, nullptr), 0);

    EngineTest::SippPeer caller(u"uac_video_reinvite.xml"_s, {u"127.0.0.1:%1"_s.arg(port)});
    ASSERT_TRUE(caller.start(27500)) << caller.logs().toStdString();
    ASSERT_TRUE(EngineTest::IterateUntil({&engine}, [&] { return !reports.incoming.empty(); }));
    const int callId = reports.incoming.front();
    ASSERT_EQ(engine.answer(callId, 200, false, QString()), EngineStatus::Success);
    // Past the re-INVITE: sipp has its answer and the call still runs, without video.
    ASSERT_TRUE(EngineTest::IterateUntil({&engine}, [&] { return caller.messages().contains(u"CSeq: 2 ACK"_s); }))
        << caller.logs().toStdString();
    EXPECT_TRUE(reports.connected(callId));
    EXPECT_FALSE(engine.callVideo(callId));
    EXPECT_EQ(caller.waitForExit(engine, 20000), 0) << caller.logs().toStdString();
    EXPECT_TRUE(reports.ended(callId));
}

} // namespace
