#include "contacts/call_history.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Reads arbitrary text as a record of the call history's [Calls] section: the record written
// from what was read reads back as the same call, and every column can be shown.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const CallLogEntry entry = CallHistory::ParseRecord(text);
    if (entry.type < CallLogEntry::Outgoing || entry.type > CallLogEntry::Missed)
        __builtin_trap();
    // A record without a number is written as a deleted one.
    if (!entry.number.isEmpty() && CallHistory::ParseRecord(CallHistory::RecordText(entry)) != entry)
        __builtin_trap();
    for (int column = 0; column <= CallColumn::Count; ++column)
        CallColumnText(entry, column, 1700000000);
    return 0;
}
