#include "app/atomic_file.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

bool Allowed(const FaultHook &fault, Step step)
{
    if (!fault || fault(step))
        return true;
    errno = EIO;
    return false;
}

bool WriteAll(int fd, QByteArrayView data, const FaultHook &fault)
{
    // A refused write stops after half the bytes, as a full disk would.
    const bool refused = !Allowed(fault, Step::Write);
    const char *p = data.data();
    qsizetype left = refused ? data.size() / 2 : data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        left -= written;
    }
    return !refused;
}

// The file a link points to, so that replacing it keeps the user's link.
QByteArray TargetPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return QFile::encodeName(target);
    }
    return QFile::encodeName(path);
}

bool SyncFolder(const QByteArray &target, const FaultHook &fault)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    if (!Allowed(fault, Step::SyncFolder))
        return false;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool Write(const QString &path, QByteArrayView data, const FaultHook &fault)
{
    const QByteArray target = TargetPath(path);
    QByteArray temp = target + ".XXXXXX";
    if (!Allowed(fault, Step::CreateTemp))
        return false;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat existing
    {
    };
    ::fchmod(fd, ::stat(target.constData(), &existing) == 0 ? (existing.st_mode & 07777) : 0600);

    bool ok = WriteAll(fd, data, fault);
    ok = ok && Allowed(fault, Step::SyncFile) && ::fsync(fd) == 0;
    const bool closed = Allowed(fault, Step::CloseFile);
    ::close(fd);
    ok = ok && closed;
    ok = ok && Allowed(fault, Step::Rename) && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    // The content is in place; a failed folder sync only weakens durability after a power cut.
    SyncFolder(target, fault);
    return true;
}

} // namespace AtomicFile
