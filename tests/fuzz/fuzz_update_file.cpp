#include "app/update_check.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as an update file. Whatever is offered has a version that really is
// higher, and what is accepted as a download address is a web address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<UpdateFile> file = ParseUpdateFile(bytes);
    if (file) {
        if (file->downloadUrl.isEmpty() || file->downloadUrl != file->downloadUrl.trimmed()
            || file->notes != file->notes.trimmed())
            __builtin_trap();
        const std::optional<quint32> version = PackVersion(file->version);
        if (version && PackVersion(file->version + QStringLiteral(".0")).value_or(*version) != *version)
            __builtin_trap();
        if (IsOpenableDownloadUrl(file->downloadUrl)
            && !file->downloadUrl.startsWith(QStringLiteral("http"), Qt::CaseInsensitive))
            __builtin_trap();
    }
    const std::optional<UpdateFile> offer = UpdateOffer(200, bytes, CurrentVersion());
    if (offer
        && (!file || *offer != *file || !IsNewerVersion(offer->version, CurrentVersion())
            || IsNewerVersion(CurrentVersion(), offer->version)))
        __builtin_trap();
    return 0;
}
