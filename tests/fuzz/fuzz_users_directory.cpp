#include "contacts/contacts_store.h"
#include "contacts/users_directory.h"

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as a downloaded users directory and as response headers: every entry is
// a directory contact listing only known fields, an invalid body holds nothing, and the reload
// interval stays within a minute and a day.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const UsersDirectoryDocument document = ParseUsersDirectory(bytes);
    if (!document.valid && (document.complete || !document.entries.empty()))
        __builtin_trap();
    for (const DirectoryEntry &entry : document.entries) {
        QStringList distinct = entry.fields;
        if (!entry.contact.directory || distinct.removeDuplicates() != 0)
            __builtin_trap();
        for (const QString &field : entry.fields) {
            if (!ContactsStore::FieldNames().contains(field))
                __builtin_trap();
        }
    }
    for (const std::optional<int> refresh : {document.refresh, std::optional<int>()}) {
        const int seconds = UsersDirectoryInterval(refresh, bytes);
        if (seconds < 60 || seconds > 86400)
            __builtin_trap();
    }
    return 0;
}
