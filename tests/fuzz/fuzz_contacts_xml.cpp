#include "contacts/contacts_file.h"

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as Contacts.xml; what is written from the contacts read reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<std::vector<Contact>> read
        = ReadContactsFile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!read)
        return 0;
    const std::optional<std::vector<Contact>> again = ReadContactsFile(WriteContactsFile(*read));
    if (!again || again->size() != read->size())
        __builtin_trap();
    for (size_t i = 0; i < read->size(); ++i) {
        const Contact &a = (*read)[i];
        const Contact &b = (*again)[i];
        if (a.name != b.name || a.number != b.number || a.comment != b.comment || a.info != b.info
            || a.presence != b.presence || a.directory != b.directory)
            __builtin_trap();
    }
    return 0;
}
