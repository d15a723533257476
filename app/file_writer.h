#pragma once

#include "app/atomic_file.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes whole files with AtomicFile on a thread of its own, so that the GUI thread never waits
// for the disk. What it is given is a snapshot: the file's complete bytes, copied, so the two
// threads share no text. At most one write is in flight and at most one snapshot waits behind
// it; a newer snapshot replaces the waiting one, which it contains. Nothing waits on a timer:
// a snapshot is written as soon as the disk is free. One thread hands snapshots over (the GUI
// thread); the writer thread only writes.
class FileWriter
{
public:
    // Told on the writer thread after each write: its ticket, whether the file holds the bytes,
    // and whether nobody waits for that result.
    using Finished = std::function<void(std::uint64_t ticket, bool ok, bool background)>;

    FileWriter() = default;
    // Waits for the write in flight and the snapshot waiting, then ends the thread.
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Set before the first write.
    void setFinishedHandler(Finished handler) { m_finished = std::move(handler); }

    // Hands a snapshot over and returns at once; the result goes to the finished handler.
    std::uint64_t post(const QString &path, QByteArray bytes, AtomicFile::FaultHook fault = {});
    // Hands a snapshot over behind the writes already queued and waits for its own result.
    bool write(const QString &path, QByteArray bytes, AtomicFile::FaultHook fault = {});
    // Returns when nothing is in flight or waiting.
    void waitForIdle();

private:
    struct Job
    {
        std::uint64_t ticket = 0;
        QString path;
        QByteArray bytes;
        AtomicFile::FaultHook fault;
        bool background = true;
    };

    std::uint64_t enqueue(const QString &path, QByteArray bytes, AtomicFile::FaultHook fault, bool background);
    void run();

    Finished m_finished;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the writer: a snapshot is waiting, or stop
    std::condition_variable m_done; // the waiters: a write has ended
    std::optional<Job> m_waiting;
    bool m_busy = false;
    bool m_stop = false;
    std::uint64_t m_lastTicket = 0;
    std::uint64_t m_doneTicket = 0;
    bool m_doneOk = true;
    std::thread m_thread;
};
