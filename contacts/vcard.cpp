/*
 * Turns vCard bytes into imported contacts. The bytes are first brought to UTF-8, LineUnfolder
 * then yields logical lines with folds and quoted-printable soft breaks joined, and PropertyName
 * with ParseParameters splits each line into a name, the parameters the contacts use and a raw
 * value. CardReader gathers the properties of one card, picking among repeated numbers, e-mails
 * and addresses by preference, and finish builds the contact with the list of its non-empty text
 * fields. ParseVCards follows BEGIN and END so nested AGENT cards stay out of the outer contact,
 * and ReadVCardFile yields none when the file cannot be opened or read.
 */
#include "contacts/vcard.h"

#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Longer properties are photos, sounds or junk, none of which the contacts keep.
constexpr qsizetype kMaxProperty = qsizetype(1) << 20;

// Sizes are compared first, so qstrnicmp only compares equal-length views and a prefix never
// counts as equal.
bool EqualsNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), b.data(), a.size()) == 0;
}

// The file's text as UTF-8 bytes: a UTF-16 file (with its byte-order mark) is converted, the
// UTF-8 mark is dropped.
QByteArray Utf8Bytes(const QByteArray &bytes)
{
    // The UTF-8 mark is cut here because encodingForData would report it as UTF-8, and the bytes
    // would then pass on with the mark still in front of the first property.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.sliced(3);
    // With no detected encoding, or UTF-8, the bytes are returned unchanged and later taken as
    // UTF-8.
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*encoding);
        const QString text = decoder(bytes);
        return text.toUtf8();
    }
    return bytes;
}

// Splits the bytes into logical lines: a line starting with a blank continues the previous one
// without that blank, and in a quoted-printable property a line ending with "=" continues on the
// next line. Lines over the limit are left out.
class LineUnfolder
{
public:
    explicit LineUnfolder(QByteArrayView bytes)
        : m_bytes(bytes)
    { }

    // Returns false only at the end of input. Lines that came out empty or over the limit are
    // skipped by the outer loop, so a caller never sees them.
    bool next(QByteArray &line)
    {
        for (;;) {
            const std::optional<QByteArrayView> first = take();
            if (!first)
                return false;
            // The per-line state is reset before the first piece is appended, because append and
            // quotedPrintable read it.
            line.clear();
            m_oversize = false;
            m_quotedPrintable = Unknown;
            m_searched = 0;
            append(line, *first, true);
            for (;;) {
                const std::optional<QByteArrayView> more = peek();
                if (!more)
                    break;
                // The soft-break test comes before the fold test, so after a line ending in "="
                // the next physical line joins as value text even when it starts with a blank, and
                // its blank is kept. Example: "NOTE;ENCODING=QUOTED-PRINTABLE:ab=" then "cd" gives
                // "NOTE;ENCODING=QUOTED-PRINTABLE:abcd".
                if (m_endsWithEquals && quotedPrintable(line)) {
                    take();
                    // The "=" is chopped only when the line grew; once oversize the piece was
                    // never appended, and chopping would eat a real character.
                    if (!m_oversize)
                        line.chop(1);
                    append(line, *more, true);
                } else if (!more->isEmpty() && ((*more)[0] == ' ' || (*more)[0] == '\t')) {
                    take();
                    // Only the single leading blank or tab is dropped; further blanks are part of
                    // the value.
                    append(line, more->sliced(1), false);
                } else {
                    break;
                }
            }
            if (!m_oversize && !line.isEmpty())
                return true;
        }
    }

private:
    enum Answer { Unknown, No, Yes };

    // m_peeked is a double optional: an empty outer one means nothing is read ahead, an empty
    // inner one means the input has ended. At most one physical line is read ahead.
    std::optional<QByteArrayView> peek()
    {
        if (!m_peeked)
            m_peeked = physicalLine();
        return *m_peeked;
    }

    std::optional<QByteArrayView> take()
    {
        const std::optional<QByteArrayView> line = peek();
        m_peeked.reset();
        return line;
    }

    std::optional<QByteArrayView> physicalLine()
    {
        if (m_position >= m_bytes.size())
            return std::nullopt;
        // Lines end at LF and a CR before it is dropped, so CR LF and bare LF files read alike; a
        // last line without LF ends at the end of input.
        qsizetype end = m_bytes.indexOf('\n', m_position);
        const qsizetype next = end < 0 ? m_bytes.size() : end + 1;
        if (end < 0)
            end = m_bytes.size();
        if (end > m_position && m_bytes[end - 1] == '\r')
            --end;
        const QByteArrayView line = m_bytes.sliced(m_position, end - m_position);
        m_position = next;
        return line;
    }

    // A new physical line of the value ends the last one; a folded one continues it.
    void append(QByteArray &line, QByteArrayView piece, bool newLine)
    {
        // A folded piece that is empty keeps the previous value, so a line holding only a blank
        // does not cancel a pending soft break.
        if (newLine || !piece.isEmpty())
            m_endsWithEquals = piece.endsWith('=');
        if (m_oversize)
            return;
        // The limit is 1 MiB (1048576 bytes) per logical line, measured on the joined text.
        if (line.size() + piece.size() > kMaxProperty) {
            // The rest of the property is still read, to find where the next one starts.
            m_oversize = true;
            return;
        }
        line += piece;
    }

    // Whether the line's parameters name quoted-printable; decided once per line, when its
    // name and parameters are complete.
    bool quotedPrintable(const QByteArray &line)
    {
        // The answer is cached per logical line. While no colon has been seen the answer stays
        // Unknown and false, so a trailing "=" before the colon never joins lines. The test is a
        // substring search on the uppercased name and parameters, so "ENCODING=quoted-printable"
        // and a bare "QUOTED-PRINTABLE" both match.
        if (m_quotedPrintable == Unknown) {
            // Folded lines may come before the colon: each piece is searched once.
            const qsizetype colon = line.indexOf(':', m_searched);
            if (colon < 0) {
                m_searched = line.size();
                return false;
            }
            m_quotedPrintable = line.first(colon).toUpper().contains("QUOTED-PRINTABLE") ? Yes : No;
        }
        return m_quotedPrintable == Yes;
    }

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    std::optional<std::optional<QByteArrayView>> m_peeked;
    bool m_oversize = false;
    bool m_endsWithEquals = false;
    Answer m_quotedPrintable = Unknown;
    qsizetype m_searched = 0;
};

// A property line taken apart: the name without its group, the parameters the contacts use, and
// the raw value.
struct Property
{
    QByteArray name;
    // value and charset are views into the line being parsed, so a Property must not outlive that
    // line; ParseVCards uses each one within its loop iteration.
    QByteArrayView value;
    QByteArrayView charset;
    bool quotedPrintable = false;
    bool base64 = false;
    // The preference: 1 is the most preferred, 0 none given.
    int pref = 0;
    bool cell = false;
    bool voice = false;
    bool fax = false;
    bool otherType = false;
};

// Keeps the smallest rank from 1 to 100; other ranks are ignored. Example: TYPE=pref (1) together
// with PREF=3 leaves 1.
void AddPref(Property &property, int rank)
{
    if (rank >= 1 && rank <= 100 && (property.pref == 0 || rank < property.pref))
        property.pref = rank;
}

// Each type sets one flag. An unknown type sets otherType, which keeps a number out of the phone
// field unless a voice-like type was also given.
void AddType(Property &property, QByteArrayView type)
{
    type = type.trimmed();
    if (type.isEmpty())
        return;
    if (EqualsNoCase(type, "pref"))
        AddPref(property, 1);
    else if (EqualsNoCase(type, "cell") || EqualsNoCase(type, "mobile") || EqualsNoCase(type, "iphone"))
        property.cell = true;
    else if (EqualsNoCase(type, "home") || EqualsNoCase(type, "work") || EqualsNoCase(type, "voice")
             || EqualsNoCase(type, "other") || EqualsNoCase(type, "main"))
        property.voice = true;
    else if (EqualsNoCase(type, "fax") || EqualsNoCase(type, "pager"))
        property.fax = true;
    else
        property.otherType = true;
}

void AddParameter(Property &property, QByteArrayView parameter)
{
    const qsizetype equals = parameter.indexOf('=');
    // Without "=" the parameter is either an encoding or a type; 8BIT and 7BIT are dropped as
    // neither.
    if (equals < 0) {
        // vCard 2.1 gives types and the encoding without a parameter name.
        const QByteArrayView bare = parameter.trimmed();
        if (EqualsNoCase(bare, "QUOTED-PRINTABLE"))
            property.quotedPrintable = true;
        else if (EqualsNoCase(bare, "BASE64"))
            property.base64 = true;
        else if (!EqualsNoCase(bare, "8BIT") && !EqualsNoCase(bare, "7BIT"))
            AddType(property, bare);
        return;
    }
    const QByteArrayView key = parameter.first(equals).trimmed();
    QByteArrayView value = parameter.sliced(equals + 1).trimmed();
    // One pair of surrounding quotes is removed, so TYPE="cell,voice" splits like TYPE=cell,voice.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.sliced(1, value.size() - 2);
    if (EqualsNoCase(key, "TYPE")) {
        qsizetype start = 0;
        // The loop runs up to and including the size, so the text after the last comma is also
        // handed on. Empty pieces, such as from "cell,,voice" or an empty value, are dropped by
        // AddType.
        while (start <= value.size()) {
            qsizetype comma = value.indexOf(',', start);
            if (comma < 0)
                comma = value.size();
            AddType(property, value.sliced(start, comma - start));
            start = comma + 1;
        }
    } else if (EqualsNoCase(key, "ENCODING")) {
        if (EqualsNoCase(value, "QUOTED-PRINTABLE"))
            property.quotedPrintable = true;
        else if (EqualsNoCase(value, "B") || EqualsNoCase(value, "BASE64"))
            property.base64 = true;
    } else if (EqualsNoCase(key, "CHARSET")) {
        property.charset = value;
    } else if (EqualsNoCase(key, "PREF")) {
        // A PREF that is not a number is ignored.
        bool ok = false;
        const int rank = value.toInt(&ok);
        if (ok)
            AddPref(property, rank);
    }
}

// The name of the property on a line, without its group; empty when the line has no value.
QByteArray PropertyName(QByteArrayView line, qsizetype &nameEnd, qsizetype &colon)
{
    nameEnd = 0;
    // The name ends at the first ";" or ":", whichever comes first.
    while (nameEnd < line.size() && line[nameEnd] != ';' && line[nameEnd] != ':')
        ++nameEnd;
    // A colon inside a quoted parameter value does not start the value.
    bool quoted = false;
    colon = -1;
    // The value starts at the first colon outside double quotes, so TYPE="a:b" does not cut the
    // value early.
    for (qsizetype i = nameEnd; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    // With unbalanced quotes no colon is found outside them, so the first colon after the name is
    // used instead.
    if (colon < 0)
        colon = line.indexOf(':', nameEnd);
    // A line without a colon gives an empty name, which IsUsed rejects, so the line is skipped.
    if (colon < 0)
        return {};
    QByteArrayView name = line.first(nameEnd).trimmed();
    const qsizetype dot = name.lastIndexOf('.');
    // A group prefix goes: "item1.TEL" gives "TEL". Uppercasing makes property names
    // case-insensitive for the comparisons in CardReader and IsUsed.
    if (dot >= 0)
        name = name.sliced(dot + 1);
    return name.toByteArray().toUpper();
}

Property ParseParameters(const QByteArray &name, QByteArrayView line, qsizetype nameEnd, qsizetype colon)
{
    Property property;
    property.name = name;
    property.value = line.sliced(colon + 1);
    // Parameters are the spans between nameEnd + 1 and the colon, split at semicolons outside
    // quotes. With no parameters nameEnd equals colon, and the loop does not run.
    qsizetype start = nameEnd + 1;
    while (start < colon) {
        qsizetype end = start;
        bool quoted = false;
        while (end < colon && (quoted || line[end] != ';')) {
            if (line[end] == '"')
                quoted = !quoted;
            ++end;
        }
        AddParameter(property, line.sliced(start, end - start));
        start = end + 1;
    }
    return property;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray DecodeQuotedPrintable(QByteArrayView value)
{
    QByteArray bytes;
    bytes.reserve(value.size());
    // "=41" gives 4 * 16 + 1 = 65, the byte 'A'. An "=" without two hex digits after it is kept as
    // a literal "=", and a final "=" is dropped.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '=') {
            if (i + 1 == value.size())
                break; // A soft line break at the very end.
            if (i + 2 < value.size()) {
                const int high = HexDigit(value[i + 1]);
                const int low = HexDigit(value[i + 2]);
                if (high >= 0 && low >= 0) {
                    bytes += char(high * 16 + low);
                    i += 2;
                    continue;
                }
            }
        }
        bytes += value[i];
    }
    return bytes;
}

// The value as text, escapes still in place.
QString ValueText(const Property &property)
{
    QByteArray bytes;
    // The transfer encoding is undone first and the charset applied second, because the charset
    // describes the decoded bytes.
    if (property.quotedPrintable)
        bytes = DecodeQuotedPrintable(property.value);
    else if (property.base64)
        bytes = QByteArray::fromBase64(property.value.toByteArray());
    else
        bytes = property.value.toByteArray();
    // A charset Qt does not know leaves an invalid decoder, and the bytes are then read as UTF-8.
    if (!property.charset.isEmpty() && !EqualsNoCase(property.charset, "UTF-8")) {
        QStringDecoder decoder(property.charset.toByteArray().constData());
        if (decoder.isValid())
            return decoder(bytes);
    }
    return QString::fromUtf8(bytes);
}

// A text value without its escapes: \n or \N a line break, \, \; and \\ the character.
QString Unescaped(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash before any other character, or at the end, stays as it is.
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n' || next == u'N') {
                result += u'\n';
                ++i;
                continue;
            }
            if (next == u',' || next == u';' || next == u'\\') {
                result += next;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

// The components of a structured value (N, ADR), split at the semicolons that are not escaped.
QStringList Components(QStringView text)
{
    QStringList components;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after a backslash is skipped, so "\;" stays inside its component; each
        // component is unescaped only after the split. Example: "Doe;John;;;" gives "Doe", "John"
        // and three empty strings.
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == u';') {
            components << Unescaped(text.sliced(start, i - start)).trimmed();
            start = i + 1;
        }
    }
    components << Unescaped(text.sliced(qMin(start, text.size()))).trimmed();
    return components;
}

// One value of a property that may repeat: the first one, unless a later one is preferred.
template <typename T>
struct Choice
{
    T value{};
    bool set = false;
    int pref = INT_MAX;

    // A missing preference (0) counts as INT_MAX, so any given preference beats an unranked value,
    // and on a tie the earlier offer stays. Example: TEL without a preference, then TEL;PREF=2,
    // gives the second.
    void offer(const T &candidate, int candidatePref)
    {
        const int rank = candidatePref > 0 ? candidatePref : INT_MAX;
        if (!set || rank < pref) {
            value = candidate;
            pref = rank;
            set = true;
        }
    }
};

struct Address
{
    QString street;
    QString city;
    QString state;
    QString zip;
};

// Collects the properties of one card. FN, N, NOTE, UID, the mobile and the phone keep their first
// value; the number, the e-mail and the address go to the preferred one.
class CardReader
{
public:
    void take(const Property &property)
    {
        const QByteArray &name = property.name;
        if (name == "FN") {
            setOnce(m_contact.name, Unescaped(ValueText(property)).trimmed());
        } else if (name == "N") {
            // Only the first N counts: component 0 is the last name, component 1 the first name,
            // and the rest are ignored.
            if (m_haveName)
                return;
            m_haveName = true;
            const QStringList components = Components(ValueText(property));
            m_contact.lastname = components.value(0);
            m_contact.firstname = components.value(1);
        } else if (name == "TEL") {
            QString number = Unescaped(ValueText(property)).trimmed();
            if (number.startsWith(u"tel:"_s, Qt::CaseInsensitive))
                number = number.sliced(4).trimmed();
            if (number.isEmpty())
                return;
            // Every non-empty TEL is offered as the number, whatever its type. It also fills
            // mobile when cell is set, otherwise phone unless it is a fax, or carries only unknown
            // types. Example: plain TEL fills phone, TEL;TYPE=fax and TEL;TYPE=x-custom do not.
            m_number.offer(number, property.pref);
            if (property.cell)
                setOnce(m_contact.mobile, number);
            else if (!property.fax && (property.voice || !property.otherType))
                setOnce(m_contact.phone, number);
        } else if (name == "EMAIL") {
            const QString email = Unescaped(ValueText(property)).trimmed();
            if (!email.isEmpty())
                m_email.offer(email, property.pref);
        } else if (name == "ADR") {
            const QStringList components = Components(ValueText(property));
            QStringList street;
            // Components 0 to 2 are joined with ", " into the street, skipping empty ones;
            // components 3, 4 and 5 become city, state and zip.
            for (const int index : {0, 1, 2}) {
                if (!components.value(index).isEmpty())
                    street << components.value(index);
            }
            const Address address{street.join(u", "_s), components.value(3), components.value(4), components.value(5)};
            // An address with every part empty is not offered, so it cannot displace a real one.
            if (!address.street.isEmpty() || !address.city.isEmpty() || !address.state.isEmpty()
                || !address.zip.isEmpty())
                m_address.offer(address, property.pref);
        } else if (name == "NOTE") {
            setOnce(m_contact.comment, Unescaped(ValueText(property)).trimmed());
        } else if (name == "UID") {
            setOnce(m_contact.id, Unescaped(ValueText(property)).trimmed());
        }
    }

    ImportedContact finish() const
    {
        ImportedContact imported{m_contact, {}};
        Contact &contact = imported.contact;
        contact.number = m_number.value;
        contact.email = m_email.value;
        contact.address = m_address.value.street;
        contact.city = m_address.value.city;
        contact.state = m_address.value.state;
        contact.zip = m_address.value.zip;
        // A card has no info text, so that field stays empty and unlisted.
        for (const auto &[key, member] : kContactTextFields) {
            if (!(contact.*member).isEmpty())
                imported.fields << QString::fromUtf16(key);
        }
        return imported;
    }

private:
    static void setOnce(QString &field, const QString &value)
    {
        if (field.isEmpty())
            field = value;
    }

    Contact m_contact;
    bool m_haveName = false;
    Choice<QString> m_number;
    Choice<QString> m_email;
    Choice<Address> m_address;
};

bool IsUsed(const QByteArray &name)
{
    // Only these names reach ParseParameters; every other line is skipped in the loop.
    static const QByteArray kUsed[] = {"BEGIN", "END", "AGENT", "FN", "N", "TEL", "EMAIL", "ADR", "NOTE", "UID"};
    for (const QByteArray &used : kUsed) {
        if (name == used)
            return true;
    }
    return false;
}

} // namespace

std::vector<ImportedContact> ParseVCards(const QByteArray &bytes)
{
    const QByteArray text = Utf8Bytes(bytes);
    LineUnfolder lines(text);
    std::vector<ImportedContact> cards;
    std::optional<CardReader> card;
    // Cards inside the current one (a vCard 2.1 AGENT), whose properties are not the contact's.
    qsizetype nested = 0;
    bool agentFollows = false;
    QByteArray line;
    while (lines.next(line)) {
        qsizetype nameEnd = 0;
        qsizetype colon = 0;
        const QByteArray name = PropertyName(line, nameEnd, colon);
        if (!IsUsed(name)) {
            // Any other property between an empty AGENT and a BEGIN means no agent card follows
            // directly, so the flag is dropped.
            agentFollows = false;
            continue;
        }
        const Property property = ParseParameters(name, line, nameEnd, colon);
        const bool isCard = EqualsNoCase(property.value.trimmed(), "VCARD");
        if (name == "BEGIN") {
            if (!isCard)
                continue;
            // A BEGIN outside any card opens one; inside a nested card, or right after an empty
            // AGENT, it only deepens the nesting.
            if (!card) {
                card.emplace();
            } else if (nested > 0 || agentFollows) {
                ++nested;
            } else {
                // The card before has no END: it ends where the next one begins.
                cards.push_back(card->finish());
                card.emplace();
            }
            agentFollows = false;
            continue;
        }
        if (name == "END") {
            // An END with no open card is ignored; an END that closes a nested card only lowers
            // the count.
            if (isCard && card) {
                if (nested > 0) {
                    --nested;
                } else {
                    cards.push_back(card->finish());
                    card.reset();
                }
            }
            agentFollows = false;
            continue;
        }
        // Properties outside any card or inside a nested one are not the contact's.
        if (!card || nested > 0)
            continue;
        // In vCard 2.1 an empty AGENT is followed by the agent's own card.
        agentFollows = name == "AGENT" && property.value.trimmed().isEmpty();
        card->take(property);
    }
    // A card still open at the end of input is kept, as if it had its END. Every card opened
    // outside nesting gives one contact, even when it is empty.
    if (card)
        cards.push_back(card->finish());
    return cards;
}

std::optional<std::vector<ImportedContact>> ReadVCardFile(const QString &path)
{
    // None when the file cannot be opened or a read error is reported; an empty file yields an
    // empty list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return ParseVCards(bytes);
}
