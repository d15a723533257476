#include "app/app_settings.h"
#include "app/run_command.h"
#include "app/shortcuts.h"
#include "sip/engine_settings.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Qt::StringLiterals;

// Reads arbitrary text as each kind of value the settings file holds in a line of its own: a
// shortcut, a number, a server list and a command line. What reads is written back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const Shortcut shortcut = ParseShortcut(value);
    if (ParseShortcut(StoredShortcut(shortcut)) != shortcut)
        __builtin_trap();

    // A number ends at its first non-digit, and every int reads back as itself.
    const int number = ParseNumber(value);
    if (ParseNumber(value + u'x') != number)
        __builtin_trap();
    if (size >= sizeof(int)) {
        int written = 0;
        std::memcpy(&written, data, sizeof written);
        if (ParseNumber(QString::number(written)) != written
            || ParseNumber(u" \t"_s + QString::number(written)) != written)
            __builtin_trap();
    }

    const int limit = size > 0 ? data[0] % 8 : 0;
    const QStringList servers = SplitServerList(value, limit);
    if (servers.size() > limit)
        __builtin_trap();
    for (const QString &server : servers) {
        if (server.isEmpty() || server != server.trimmed() || server.contains(u';') || server.contains(u','))
            __builtin_trap();
    }

    SplitCommandLine(value);
    return 0;
}
