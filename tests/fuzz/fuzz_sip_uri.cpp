#include "sip/uri_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Checks any text twice: the answer must never crash and never change.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (IsValidSipUri(text) != IsValidSipUri(QString(text)))
        std::abort();
    return 0;
}
