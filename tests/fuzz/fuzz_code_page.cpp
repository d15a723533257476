#include "app/code_page.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// The pages the phone can be asked for, and one it does not know (read as Windows-1252).
constexpr std::array kCodePages{1252, 874, 932, 936, 949, 950, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 437};

} // namespace

// The first byte chooses the code page, the first two also stand for a locale; the rest is text
// in that code page. Every byte yields at most one character, nothing is lost at the end of the
// text, and ASCII stays ASCII.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int codePage = kCodePages[data[0] % kCodePages.size()];
    const int forLocale = CodePage::AnsiCodePageForLocale(data[0] | unsigned(data[1]) << 8);
    if (std::find(kCodePages.begin(), kCodePages.end() - 1, forLocale) == kCodePages.end() - 1)
        __builtin_trap();

    const QByteArrayView bytes(data + 2, qsizetype(size - 2));
    const QString text = CodePage::Decode(bytes, codePage);
    if (text.size() > bytes.size() || (text.isEmpty() && !bytes.isEmpty()))
        __builtin_trap();
    if ((codePage == 1252 || codePage == 437) && text.size() != bytes.size())
        __builtin_trap();
    // A line break after the text ends what came before it: the text reads the same.
    if (CodePage::Decode(bytes.toByteArray() + '\n', codePage) != text + u'\n')
        __builtin_trap();
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })
        && text != QString::fromLatin1(bytes))
        __builtin_trap();
    return 0;
}
