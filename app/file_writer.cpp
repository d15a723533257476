#include "app/file_writer.h"

FileWriter::~FileWriter()
{
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return !m_busy && !m_waiting; });
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::uint64_t FileWriter::post(const QString &path, QByteArray bytes, AtomicFile::FaultHook fault)
{
    return enqueue(path, std::move(bytes), std::move(fault), true);
}

bool FileWriter::write(const QString &path, QByteArray bytes, AtomicFile::FaultHook fault)
{
    const std::uint64_t ticket = enqueue(path, std::move(bytes), std::move(fault), false);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this, ticket] { return m_doneTicket >= ticket; });
    return m_doneOk;
}

void FileWriter::waitForIdle()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_busy && !m_waiting; });
}

std::uint64_t FileWriter::enqueue(const QString &path, QByteArray bytes, AtomicFile::FaultHook fault, bool background)
{
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        ticket = ++m_lastTicket;
        // A waiting snapshot is older than this one: replacing it loses nothing, and whoever
        // waits for it is answered by the newer write.
        m_waiting = Job{ticket, path, std::move(bytes), std::move(fault), background};
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
    return ticket;
}

void FileWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_waiting; });
        if (!m_waiting)
            return;
        Job job = std::move(*m_waiting);
        m_waiting.reset();
        m_busy = true;
        lock.unlock();

        const bool ok = AtomicFile::Write(job.path, job.bytes, job.fault);
        if (m_finished)
            m_finished(job.ticket, ok, job.background);

        lock.lock();
        m_busy = false;
        m_doneTicket = job.ticket;
        m_doneOk = ok;
        m_done.notify_all();
    }
}
