#include "app/language_pack.h"

#include "app/code_page.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// A line is read as by a 4096-byte fgets buffer: a longer line goes on as the next one.
constexpr qsizetype kMaxLineBytes = 4095;
// Stands for the UTF-8 "code page" of a pack that starts with a byte-order mark.
constexpr int kUtf8CodePage = 65001;
constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
constexpr QByteArrayView kFirstLine = "Language Pack";

// Lines of the pack with their line ends, as fgets hands them out.
class LineReader
{
public:
    explicit LineReader(QByteArrayView data)
        : m_data(data)
    { }

    bool AtEnd() const { return m_position >= m_data.size(); }

    QByteArrayView Peek() const
    {
        const QByteArrayView rest = m_data.sliced(m_position);
        const QByteArrayView window = rest.first(std::min(rest.size(), kMaxLineBytes));
        const qsizetype lineFeed = window.indexOf('\n');
        return lineFeed < 0 ? window : window.first(lineFeed + 1);
    }

    void Skip() { Next(); }

    QByteArrayView Next()
    {
        const QByteArrayView line = Peek();
        m_position += line.size();
        return line;
    }

private:
    QByteArrayView m_data;
    qsizetype m_position = 0;
};

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// Removes leading and trailing characters of code 32 and below (blanks, controls, line ends).
QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && IsBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
    return text;
}

QByteArrayView WithoutLineEnd(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    return line;
}

// "\n", "\r" and "\t" become LF, CR and tab; a backslash before any other character leaves
// that character alone. A backslash that ends the line has nothing to escape and is dropped.
QByteArray Unescaped(QByteArrayView line)
{
    QByteArray text;
    text.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            text += line[i];
            continue;
        }
        if (++i == line.size())
            break;
        switch (line[i]) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: text += line[i]; break;
        }
    }
    return text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a hexadecimal number as strtoul does: optional "0x", digits up to the first other
// character; too large a number saturates.
unsigned ParseHex(QByteArrayView text)
{
    if (text.startsWith("0x") || text.startsWith("0X"))
        text = text.sliced(2);
    quint64 value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            break;
        value = std::min<quint64>(value * 16 + static_cast<quint64>(digit), 0xFFFFFFFFu);
    }
    return static_cast<unsigned>(value);
}

struct Header
{
    bool rightToLeft = false;
    int codePage = CodePage::kSystemAnsi;
};

// Reads the header lines up to the first line that starts with "[", which is left unread.
// Nothing when a line is neither blank, a comment nor "key: value".
std::optional<Header> ReadHeader(LineReader &lines, bool utf8)
{
    Header header;
    if (utf8)
        header.codePage = kUtf8CodePage;
    for (; !lines.AtEnd(); lines.Skip()) {
        const QByteArrayView line = Trimmed(lines.Peek());
        if (line.startsWith('['))
            break;
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return std::nullopt;
        const QByteArrayView key = line.first(colon);
        const QByteArrayView value = Trimmed(line.sliced(colon + 1));
        if (key == "RTL")
            header.rightToLeft = value == "1";
        else if (key == "Locale" && !utf8)
            header.codePage = CodePage::AnsiCodePageForLocale(ParseHex(value));
    }
    return header;
}

QString Decoded(QByteArrayView text, int codePage)
{
    return codePage == kUtf8CodePage ? QString::fromUtf8(text) : CodePage::Decode(text, codePage);
}

bool IsKeyLine(QByteArrayView text)
{
    return text.size() >= 2 && text.startsWith('[') && text.endsWith(']');
}

// Reads the "[key]" entries with their translation lines; keys without one are dropped.
std::vector<LanguagePack::Entry> ReadEntries(LineReader &lines, int codePage)
{
    std::vector<LanguagePack::Entry> entries;
    bool inEntry = false;
    bool translated = false;
    int sequence = 0;
    const auto dropUntranslated = [&] {
        if (inEntry && !translated)
            entries.pop_back();
    };
    while (!lines.AtEnd()) {
        const QByteArrayView line = WithoutLineEnd(lines.Next());
        if (std::all_of(line.begin(), line.end(), IsBlank) || line.startsWith(';'))
            continue;
        const QByteArray text = Unescaped(line);
        if (IsKeyLine(text)) {
            dropUntranslated();
            const QByteArrayView key = QByteArrayView(text).sliced(1, text.size() - 2);
            entries.push_back({LanguagePack::Hash(key), ++sequence, QString()});
            inEntry = true;
            translated = false;
        } else if (inEntry) {
            QString &translation = entries.back().translation;
            if (translated)
                translation += u'\n';
            translation += Decoded(text, codePage);
            translated = true;
        }
    }
    dropUntranslated();
    return entries;
}

// MurmurHash2 with the seed 0; byteAt(i) gives the i-th byte of the hashed text.
template <typename ByteAt>
quint32 MurmurHash2(qsizetype size, ByteAt byteAt)
{
    constexpr quint32 m = 0x5bd1e995;
    constexpr int r = 24;
    quint32 h = static_cast<quint32>(size);
    qsizetype i = 0;
    for (; size - i >= 4; i += 4) {
        quint32 k = byteAt(i) | byteAt(i + 1) << 8 | byteAt(i + 2) << 16 | byteAt(i + 3) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
    }
    switch (size - i) {
    case 3: h ^= byteAt(i + 2) << 16; [[fallthrough]];
    case 2: h ^= byteAt(i + 1) << 8; [[fallthrough]];
    case 1:
        h ^= byteAt(i);
        h *= m;
        break;
    default: break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

} // namespace

bool LanguagePack::Load(QByteArrayView data)
{
    Clear();
    const bool utf8 = data.startsWith(kByteOrderMark);
    if (utf8)
        data = data.sliced(kByteOrderMark.size());
    LineReader lines(data);
    if (lines.AtEnd() || Trimmed(lines.Next()) != kFirstLine)
        return false;
    const std::optional<Header> header = ReadHeader(lines, utf8);
    if (!header)
        return false;
    m_entries = ReadEntries(lines, header->codePage);
    std::ranges::sort(m_entries, {}, [](const Entry &entry) { return std::pair(entry.hash, entry.sequence); });
    m_rightToLeft = header->rightToLeft;
    return true;
}

void LanguagePack::Clear()
{
    m_entries.clear();
    m_rightToLeft = false;
}

const QString *LanguagePack::Find(QStringView text) const
{
    if (m_entries.empty())
        return nullptr;
    const quint32 hash = Hash(text);
    // The first entry of equal hash has the lowest sequence number: the first key in the file.
    const auto it = std::ranges::lower_bound(m_entries, hash, {}, &Entry::hash);
    return it != m_entries.end() && it->hash == hash ? &it->translation : nullptr;
}

quint32 LanguagePack::Hash(QByteArrayView bytes)
{
    return MurmurHash2(bytes.size(), [bytes](qsizetype i) { return quint32(static_cast<unsigned char>(bytes[i])); });
}

quint32 LanguagePack::Hash(QStringView text)
{
    const char16_t *units = text.utf16();
    return MurmurHash2(text.size(), [units](qsizetype i) { return quint32(units[i] & 0xFFu); });
}
