#include "sip/sip_address.h"

#include "sip/engine_text.h"

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool IsTrimmedFromName(QChar c)
{
    return c == u' ' || c == u'"' || c == u'<';
}

// Names come from the network: one line of text, without control characters.
QString CleanDisplayName(QStringView name)
{
    const QString text = OneLineText(name);
    return text.compare(u"unknown"_s, Qt::CaseInsensitive) == 0 ? QString() : text;
}

QString TrimDisplayName(QStringView text)
{
    const QString line = OneLineText(text);
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && IsTrimmedFromName(line[first]))
        ++first;
    while (last > first && IsTrimmedFromName(line[last - 1]))
        --last;
    return CleanDisplayName(QStringView(line).sliced(first, last - first));
}

// A display name in double quotes at the start of the text: its content with the backslash
// escapes undone, and where the text after the closing quote starts. None when the text starts
// otherwise or the quote never closes.
std::optional<std::pair<QString, qsizetype>> QuotedDisplayName(QStringView text)
{
    qsizetype open = 0;
    while (open < text.size() && text[open] == u' ')
        ++open;
    if (open >= text.size() || text[open] != u'"')
        return std::nullopt;
    QString name;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size())
            name.append(text[++i]);
        else if (text[i] == u'"')
            return std::pair{name, i + 1};
        else
            name.append(text[i]);
    }
    return std::nullopt;
}

// A display name goes between double quotes; quotes and backslashes inside it are escaped so
// that the name cannot end the quoted string early.
QString QuoteDisplayName(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    return u'"' + quoted + u'"';
}

QString WithSeparator(const QString &part, QStringView separators)
{
    if (part.isEmpty() || separators.contains(part.front()))
        return part;
    return separators.front() + part;
}

} // namespace

SipAddress ParseSipAddress(const QString &input)
{
    SipAddress address;
    QStringView text = input;
    if (text.endsWith(u'>'))
        text.chop(1);

    // A quoted name may hold anything, "<", "sip:" and escaped quotes among it: the address is
    // looked for after it, so that the name can neither lose its "<" nor pose as the number.
    const std::optional<std::pair<QString, qsizetype>> quoted = QuotedDisplayName(text);
    qsizetype scheme = quoted ? text.indexOf(u"sip:"_s, quoted->second) : -1;
    if (scheme < 0)
        scheme = text.indexOf(u"sip:"_s);
    const bool afterQuotedName = quoted && scheme >= quoted->second;
    qsizetype userStart = 0;
    if (scheme >= 0) {
        if (afterQuotedName)
            address.displayName = CleanDisplayName(quoted->first);
        else if (scheme >= 1)
            address.displayName = TrimDisplayName(text.first(scheme));
        userStart = scheme + 4;
    }

    const qsizetype at = text.indexOf(u'@', userStart);
    qsizetype hostStart = userStart;
    if (at >= 0) {
        address.user = text.sliced(userStart, at - userStart).toString();
        hostStart = at + 1;
    }

    qsizetype parametersStart = text.indexOf(u';', hostStart);
    if (parametersStart < 0)
        parametersStart = text.indexOf(u'?', hostStart);
    if (parametersStart >= 0) {
        address.host = text.sliced(hostStart, parametersStart - hostStart).toString();
        address.parameters = text.sliced(parametersStart).toString();
        return address;
    }

    const QStringView host = text.sliced(hostStart);
    const qsizetype comma = host.indexOf(u',');
    if (comma >= 0) {
        address.extra = host.sliced(comma).toString();
        address.host = host.first(comma).toString();
    } else {
        address.host = host.toString();
    }
    return address;
}

QString FormatSipAddress(const SipAddress &address)
{
    // Without a user part the address is the host alone: "sip:@host" is no valid URI.
    QString uri = address.user.isEmpty() ? address.host : address.user + u'@' + address.host;
    uri = u"<sip:"_s + uri + WithSeparator(address.parameters, u";?") + u'>';
    if (!address.displayName.isEmpty())
        uri = QuoteDisplayName(address.displayName) + u' ' + uri;
    return uri + WithSeparator(address.extra, u",");
}

bool IsPhoneNumber(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u'.' || c == u'-' || c == u'('
            || c == u')' || c == u' ' || (c == u'+' && i == 0);
        if (!allowed)
            return false;
    }
    return true;
}
