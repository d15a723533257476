#include "contacts/csv_file.h"

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as CSV rows; every row written back reads as the same cells.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CsvReader reader(DecodeCsvBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))).text);
    QStringList row;
    while (reader.readRow(row)) {
        CsvReader again(JoinCsvRow(row));
        QStringList reread;
        // Reading trims the line and drops an empty last cell, and CR LF reads as LF: other rows
        // come back whole.
        if (!again.readRow(reread))
            __builtin_trap();
        if (row.isEmpty() || row.back().isEmpty() || row.front() != row.front().trimmed()
            || row.back() != row.back().trimmed())
            continue;
        QStringList expected = row;
        for (QString &cell : expected)
            cell.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (reread != expected)
            __builtin_trap();
    }
    return 0;
}
