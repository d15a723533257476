#include "app/ini_file.h"

#include <cstddef>
#include <cstdint>

// Parses arbitrary bytes as an INI file, edits it, and checks that what it writes reads back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IniFile ini;
    ini.parse(QByteArrayView(data, static_cast<qsizetype>(size)));
    for (const QString &section : ini.sections()) {
        for (const QString &key : ini.keys(section))
            ini.value(section, key);
    }
    ini.writeString(u"Settings", u"k", u"v");
    ini.deleteKey(u"Settings", u"accountId");
    IniFile reread;
    reread.parse(ini.toBytes());
    if (reread.value(u"Settings", u"k") != QStringLiteral("v"))
        __builtin_trap();
    return 0;
}
