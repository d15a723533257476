#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <vector>

// Owns the call recordings from the engine's WAV to the user's file, off the GUI thread.
//
// The engine records into a staging file of its own in the data folder's staging folder, with
// a name no other process or start uses (NewStagingPath); when a recording ends the engine
// moves it to the staging path the call code chose (also from NewStagingPath). finish() then
// waits for that file and, on a worker thread, moves it to the recordings folder (copying when
// the folders are on different file systems) or encodes it to MP3 and removes it only once the
// MP3 is complete. A name in use is never replaced: " (2)", " (3)" ... go before the extension.
// A recording that cannot be saved stays in the staging folder, and the failure is reported
// with its reason. A crash leaves its staging files behind; recoverOrphans() moves them to the
// recordings folder as "recovered-<staging name>" at the next start, and nothing else ever
// deletes a staging file that was not saved.
//
// Lives on the GUI thread; the destructor waits for the job that is running.
class RecordingJobs : public QObject
{
    Q_OBJECT

public:
    explicit RecordingJobs(QObject *parent = nullptr);
    ~RecordingJobs() override;

    // How long a job waits for its WAV before it gives up.
    static constexpr int kWaitMilliseconds = 30000;

    // The staging folder inside the data folder.
    static QString StagingFolder(const QString &dataFolder);
    // A new WAV path in the staging folder, made if missing: the process id, the time and a
    // counter make it unique across processes and starts. Safe from any thread.
    static QString NewStagingPath(const QString &dataFolder);
    // "folder/name.ext" for 1, "folder/name (n).ext" for n above 1.
    static QString NumberedPath(const QString &path, int number);

    // The recording in stagingPath has ended (the engine puts the file there now or when it lets
    // go of the call): save it as targetPath, encoded to MP3 when targetPath ends in ".mp3",
    // otherwise moved as WAV.
    void finish(const QString &stagingPath, const QString &targetPath);
    // Moves the staging files that no running phone owns (left by a crash, or by an older
    // version, which kept "recording-<n>.wav" in the data folder itself) to folder, on the
    // worker thread. The files of this process and of any running process are left alone.
    void recoverOrphans(const QString &dataFolder, const QString &folder);
    // No job is waiting or running.
    bool idle() const;

    // Tests make a step fail: the hook returns an errno value, or 0 to let the step run.
    enum class Step { Rename, Copy };
    using FaultHook = std::function<int(Step)>;
    void setFaultHook(FaultHook hook) { m_fault = std::move(hook); }

Q_SIGNALS:
    // On the GUI thread, once per job: path is where the recording was saved (the numbered
    // name), or the name asked for when it failed; error is empty on success, otherwise an
    // English sentence that says why and where the audio is kept.
    void finished(const QString &path, bool ok, const QString &error);
    // On the GUI thread, for each orphan moved to the recordings folder.
    void recovered(const QString &path);

private:
    struct Waiting
    {
        QString stagingPath;
        QString targetPath;
        int waitedMilliseconds = 0;
    };
    void startReady();
    void start(const Waiting &job);
    void report(const QString &path, bool ok, const QString &error);

    std::vector<Waiting> m_waiting;
    QTimer m_poll;
    QThreadPool m_pool;
    FaultHook m_fault;
    int m_running = 0;
};
