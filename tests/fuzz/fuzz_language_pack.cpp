#include "app/language_pack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    LanguagePack pack;
    if (pack.Load(bytes))
        pack.Find(QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 64))));
    return 0;
}
