#include "app/code_page.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace CodePage {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five undefined bytes map to the
// C1 control of the same value, as MultiByteToWideChar does.
constexpr std::array<char16_t, 32> kCp1252High
    = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

const char *IconvName(int codePage)
{
    switch (codePage) {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    default: return nullptr;
    }
}

// Undecodable bytes become U+FFFD, one per byte, and decoding goes on.
QString DecodeIconv(QByteArrayView bytes, const char *name)
{
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return DecodeCp1252(bytes);
    std::vector<char> input(bytes.begin(), bytes.end());
    std::vector<char16_t> output(bytes.size() * 2 + 4);
    char *in = input.data();
    size_t inLeft = input.size();
    auto *outStart = reinterpret_cast<char *>(output.data());
    char *out = outStart;
    size_t outLeft = output.size() * sizeof(char16_t);
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG || outLeft < sizeof(char16_t))
            break;
        // EILSEQ or EINVAL: replace one byte and go on.
        const char16_t replacement = 0xFFFD;
        std::memcpy(out, &replacement, sizeof replacement);
        out += sizeof replacement;
        outLeft -= sizeof replacement;
        ++in;
        --inLeft;
    }
    // Code pages with combining marks (1255, 1258) hold a letter back until they see whether a
    // mark follows: the end of the text must release it.
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    iconv_close(cd);
    const auto units = static_cast<qsizetype>((out - outStart) / 2);
    return QString(reinterpret_cast<const QChar *>(output.data()), units);
}

} // namespace

QString Decode(QByteArrayView bytes, int codePage)
{
    const char *name = IconvName(codePage);
    return name ? DecodeIconv(bytes, name) : DecodeCp1252(bytes);
}

int AnsiCodePageForLocale(unsigned lcid)
{
    const unsigned language = lcid & 0x3FF;
    switch (language) {
    case 0x04: // Chinese: Taiwan, Hong Kong and Macao use Big5
        return (lcid == 0x0404 || lcid == 0x0C04 || lcid == 0x1404) ? 950 : 936;
    case 0x11: return 932;
    case 0x12: return 949;
    case 0x1E: return 874;
    case 0x2A: return 1258;
    case 0x05:
    case 0x0E:
    case 0x15:
    case 0x18:
    case 0x1B:
    case 0x1C:
    case 0x24: return 1250;
    case 0x1A: // Croatian, Bosnian and Serbian: Cyrillic variants use 1251
        return (lcid == 0x0C1A || lcid == 0x1C1A || lcid == 0x201A || lcid == 0x281A || lcid == 0x301A) ? 1251 : 1250;
    case 0x02:
    case 0x19:
    case 0x22:
    case 0x23:
    case 0x2F:
    case 0x3F:
    case 0x40:
    case 0x44:
    case 0x50:
    case 0x6D: return 1251;
    case 0x2C:
    case 0x43: // Azeri and Uzbek: Latin 1254/1252, Cyrillic 1251
        return (lcid == 0x082C || lcid == 0x0843) ? 1251 : (language == 0x2C ? 1254 : 1252);
    case 0x08: return 1253;
    case 0x1F: return 1254;
    case 0x0D: return 1255;
    case 0x01:
    case 0x20:
    case 0x29:
    case 0x8C:
    case 0x92: return 1256;
    case 0x25:
    case 0x26:
    case 0x27: return 1257;
    default: return 1252;
    }
}

} // namespace CodePage
