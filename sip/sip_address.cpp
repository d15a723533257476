#include "sip/sip_address.h"

using namespace Qt::StringLiterals;

namespace {

bool IsTrimmedFromName(QChar c)
{
    return c == u' ' || c == u'"' || c == u'<';
}

QString TrimDisplayName(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsTrimmedFromName(text[first]))
        ++first;
    while (last > first && IsTrimmedFromName(text[last - 1]))
        --last;
    const QStringView name = text.sliced(first, last - first);
    return name.compare(u"unknown"_s, Qt::CaseInsensitive) == 0 ? QString() : name.toString();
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

    const qsizetype scheme = text.indexOf(u"sip:"_s);
    qsizetype userStart = 0;
    if (scheme >= 0) {
        if (scheme >= 1)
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
