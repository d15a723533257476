#include "contacts/contacts_csv.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

// Reads arbitrary bytes as an imported contacts CSV file: only a file with a number column has
// rows, and each row lists known fields once each, in the order of the contact file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QStringList kKnown{u"name"_s,  u"number"_s,  u"firstname"_s, u"lastname"_s, u"phone"_s, u"mobile"_s,
                                    u"email"_s, u"address"_s, u"city"_s,      u"state"_s,    u"zip"_s,   u"comment"_s,
                                    u"id"_s,    u"info"_s,    u"presence"_s,  u"directory"_s};
    const ContactsImport import = ParseContactsCsv(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (import.status != ContactsImport::Status::Rows && !import.rows.empty())
        __builtin_trap();
    for (const ImportedContact &row : import.rows) {
        qsizetype last = -1;
        for (const QString &field : row.fields) {
            const qsizetype index = kKnown.indexOf(field);
            if (index <= last)
                __builtin_trap();
            last = index;
        }
    }
    return 0;
}
