#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <vector>

// Turns finished call recordings into MP3 files off the GUI thread. The engine writes WAV; a
// job waits for its WAV to be in place (the engine moves it there when it lets go of a call),
// encodes it on a worker thread and removes the WAV only once the MP3 is complete. A failed
// encoding keeps the WAV, so a recording is never lost. Lives on the GUI thread; the
// destructor waits for the job that is running.
class RecordingJobs : public QObject
{
    Q_OBJECT

public:
    explicit RecordingJobs(QObject *parent = nullptr);
    ~RecordingJobs() override;

    // How long a job waits for its WAV before it gives up.
    static constexpr int kWaitMilliseconds = 30000;

    void encode(const QString &wavPath, const QString &mp3Path);
    // No job is waiting or running.
    bool idle() const;

Q_SIGNALS:
    // On the GUI thread, once per job; error is empty on success.
    void finished(const QString &mp3Path, bool ok, const QString &error);

private:
    struct Waiting
    {
        QString wavPath;
        QString mp3Path;
        int waitedMilliseconds = 0;
    };
    void startReady();
    void start(const Waiting &job);

    std::vector<Waiting> m_waiting;
    QTimer m_poll;
    QThreadPool m_pool;
    int m_running = 0;
};
