#include "app/recording_jobs.h"

#include "app/mp3_encoder.h"

#include <QFile>
#include <QMetaObject>

namespace {

constexpr int kPollMilliseconds = 100;

} // namespace

RecordingJobs::RecordingJobs(QObject *parent)
    : QObject(parent)
{
    // One encoding at a time: a call should not lose its audio to a burst of encodings.
    m_pool.setMaxThreadCount(1);
    m_poll.setInterval(kPollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &RecordingJobs::startReady);
}

RecordingJobs::~RecordingJobs()
{
    m_pool.waitForDone();
}

void RecordingJobs::encode(const QString &wavPath, const QString &mp3Path)
{
    m_waiting.push_back({wavPath, mp3Path, 0});
    startReady();
}

bool RecordingJobs::idle() const
{
    return m_waiting.empty() && m_running == 0;
}

void RecordingJobs::startReady()
{
    std::vector<Waiting> still;
    for (Waiting &job : m_waiting) {
        if (QFile::exists(job.wavPath)) {
            start(job);
        } else if (job.waitedMilliseconds >= kWaitMilliseconds) {
            Q_EMIT finished(job.mp3Path, false, QStringLiteral("The recording %1 was not written.").arg(job.wavPath));
        } else {
            job.waitedMilliseconds += kPollMilliseconds;
            still.push_back(job);
        }
    }
    m_waiting = std::move(still);
    if (m_waiting.empty())
        m_poll.stop();
    else if (!m_poll.isActive())
        m_poll.start();
}

void RecordingJobs::start(const Waiting &job)
{
    ++m_running;
    m_pool.start([this, job] {
        const Mp3Result result = EncodeWavToMp3(job.wavPath, job.mp3Path);
        if (result.ok)
            QFile::remove(job.wavPath);
        QMetaObject::invokeMethod(
            this,
            [this, mp3 = job.mp3Path, result] {
                --m_running;
                Q_EMIT finished(mp3, result.ok, result.error);
            },
            Qt::QueuedConnection);
    });
}
