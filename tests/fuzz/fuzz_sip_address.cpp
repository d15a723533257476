#include "sip/sip_address.h"

#include <cstddef>
#include <cstdint>

// Parses any text, formats the parts and parses the result again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString formatted = FormatSipAddress(ParseSipAddress(text));
    ParseSipAddress(formatted);
    IsPhoneNumber(text);
    return 0;
}
