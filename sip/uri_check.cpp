/*
 * Decides whether text is a SIP, SIPS or tel URI, either bare or wrapped as a name-addr, using
 * small stateless predicates that share the character-class constants. IsValidSipUri first rejects
 * invalid UTF-16 and control characters. It takes the name-addr path when the text holds "<", ">"
 * or a double quote, and the bare addr-spec path otherwise. IsAddrSpec splits at the first colon
 * and passes the rest to the SIP or tel body check. The SIP body check peels off user info, then
 * headers, then parameters, leaving host and port, and each piece goes to its own predicate.
 */
#include "sip/uri_check.h"

#include <QHostAddress>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// RFC 3261 character classes beyond the letters and digits; "%" always starts an escape.
constexpr QStringView kUserExtra = u"-_.!~*'()&=+$,;?/#";
constexpr QStringView kPasswordExtra = u"-_.!~*'()&=+$,";
constexpr QStringView kParameterExtra = u"-_.!~*'()[]/:&+$";
constexpr QStringView kHeaderExtra = u"-_.!~*'()[]/?:+$";
constexpr QStringView kTokenExtra = u"-.!%*_+`'~";
// RFC 3966: reserved and unreserved characters of an ISDN subaddress, less the ";" that ends it.
constexpr QStringView kSubaddressExtra = u"-_.!~*'()/?:@&=+$,";
constexpr QStringView kVisualSeparators = u"-.()";

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsAlphanumeric(QChar c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsControl(QChar c)
{
    // Counts as control everything below a blank, tab included, and DEL through U+009F.
    return c < u' ' || (c >= QChar(0x7F) && c < QChar(0xA0));
}

qsizetype SkipBlanks(QStringView text, qsizetype pos)
{
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    return pos;
}

// Letters, digits, the characters in `extra` and "%HH" escapes; at least one unless `mayBeEmpty`.
bool IsEscapedRun(QStringView text, QStringView extra, bool mayBeEmpty = false)
{
    if (text.isEmpty())
        return mayBeEmpty;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            // The escape needs two more characters after "%": for "%4" at the end, i + 2 equals
            // the size and the run fails; for "%41" the index moves past both hex digits.
            if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!IsAlphanumeric(c) && !extra.contains(c)) {
            return false;
        }
    }
    return true;
}

// Unlike IsEscapedRun, "%" has no special meaning here, and an empty run never passes.
bool IsPlainRun(QStringView text, QStringView extra)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [extra](QChar c) { return IsAlphanumeric(c) || extra.contains(c); });
}

bool IsUserinfo(QStringView userinfo)
{
    // The first colon separates user from password, so a further colon fails kPasswordExtra;
    // "alice:" passes with an empty password, while ":pw" fails for its empty user.
    const qsizetype colon = userinfo.indexOf(u':');
    if (colon < 0)
        return IsEscapedRun(userinfo, kUserExtra);
    return IsEscapedRun(userinfo.first(colon), kUserExtra)
        && IsEscapedRun(userinfo.sliced(colon + 1), kPasswordExtra, true);
}

bool IsDomainLabel(QStringView label)
{
    // One or more letters, digits and hyphens, with no hyphen at either end: "a-b" passes, "-ab"
    // and "" do not.
    return IsPlainRun(label, u"-") && label.front() != u'-' && label.back() != u'-';
}

// Host names of letters, digits and inner hyphens, with one final dot allowed. Four labels of
// digits only are an IPv4 address and must be a dotted quad.
bool IsHostname(QStringView host)
{
    // The chop lets "example.com." pass, while "." alone becomes empty and fails; the empty label
    // that ".." leaves fails IsDomainLabel.
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return false;
    const QList<QStringView> labels = host.split(u'.');
    if (!std::all_of(labels.begin(), labels.end(), IsDomainLabel))
        return false;
    const auto numeric = [](QStringView label) { return std::all_of(label.begin(), label.end(), IsDigit); };
    // Only exactly four all-digit labels are held to the IPv4 range; "1.2.3" or "300.example"
    // stays an ordinary host name.
    if (labels.size() != 4 || !std::all_of(labels.begin(), labels.end(), numeric))
        return true;
    return std::all_of(labels.begin(), labels.end(),
                       [](QStringView label) { return label.size() <= 3 && label.toInt() <= 255; });
}

// "[...]" around an IPv6 address; the character check keeps out zone ids and the blanks that
// QHostAddress would trim.
bool IsIpv6Reference(QStringView host)
{
    if (host.size() < 3 || !host.startsWith(u'[') || !host.endsWith(u']'))
        return false;
    const QStringView address = host.sliced(1, host.size() - 2);
    // This character test runs before QHostAddress, so a zone id's "%" and blanks never reach it;
    // the parse must then yield IPv6, so an IPv4 literal in brackets fails.
    if (!IsPlainRun(address, u":.abcdefABCDEF"))
        return false;
    QHostAddress parsed;
    return parsed.setAddress(address.toString()) && parsed.protocol() == QAbstractSocket::IPv6Protocol;
}

bool IsPort(QStringView port)
{
    // The length cap keeps toInt in range; leading zeros pass ("00080" is 80), while 0 and 65536
    // fail.
    if (port.isEmpty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit))
        return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

bool IsHostport(QStringView hostport)
{
    qsizetype hostEnd = hostport.size();
    // A bracketed host ends at the first "]", so colons inside it belong to the IPv6 address;
    // otherwise the first colon starts the port.
    if (hostport.startsWith(u'[')) {
        const qsizetype close = hostport.indexOf(u']');
        if (close < 0)
            return false;
        hostEnd = close + 1;
        if (!IsIpv6Reference(hostport.first(hostEnd)))
            return false;
    } else {
        const qsizetype colon = hostport.indexOf(u':');
        if (colon >= 0)
            hostEnd = colon;
        if (!IsHostname(hostport.first(hostEnd)))
            return false;
    }
    const QStringView rest = hostport.sliced(hostEnd);
    // After the host there must be nothing, or ":" and a valid port, so "host:" and "[::1]x" fail.
    return rest.isEmpty() || (rest.front() == u':' && IsPort(rest.sliced(1)));
}

// ";name" or ";name=value", each part of parameter characters.
bool IsUriParameter(QStringView parameter)
{
    const qsizetype equals = parameter.indexOf(u'=');
    // Splitting on ";" has already removed the leading ";". An empty parameter from "host;" or
    // "a;;b" fails, as do "=x" and "x=", since both sides must be non-empty.
    if (equals < 0)
        return IsEscapedRun(parameter, kParameterExtra);
    return IsEscapedRun(parameter.first(equals), kParameterExtra)
        && IsEscapedRun(parameter.sliced(equals + 1), kParameterExtra);
}

// "name=value" pairs joined by "&"; a value may be empty.
bool IsHeaders(QStringView headers)
{
    // An empty header part, as in "sip:host?", splits into one field without "=" and fails.
    const QList<QStringView> fields = headers.split(u'&');
    return std::all_of(fields.begin(), fields.end(), [](QStringView field) {
        const qsizetype equals = field.indexOf(u'=');
        return equals >= 0 && IsEscapedRun(field.first(equals), kHeaderExtra)
            && IsEscapedRun(field.sliced(equals + 1), kHeaderExtra, true);
    });
}

// What follows "sip:" or "sips:". Parameters and headers cannot hold "@", so the first one ends
// the user part, which itself may hold ";" and "?".
bool IsSipUriBody(QStringView body)
{
    // Without "@" the whole body is host, port, parameters and headers; "bob@host" checks "bob" as
    // user info and "host" as the rest.
    const qsizetype at = body.indexOf(u'@');
    if (at >= 0) {
        if (!IsUserinfo(body.first(at)))
            return false;
        body = body.sliced(at + 1);
    }
    // Headers are cut off before the split on ";", so a ";" inside them is not taken as a URI
    // parameter.
    const qsizetype question = body.indexOf(u'?');
    if (question >= 0) {
        if (!IsHeaders(body.sliced(question + 1)))
            return false;
        body.truncate(question);
    }
    const QList<QStringView> parts = body.split(u';');
    return IsHostport(parts.front()) && std::all_of(parts.begin() + 1, parts.end(), IsUriParameter);
}

bool IsGlobalNumberDigits(QStringView number)
{
    // After "+" only digits and visual separators may follow, with at least one digit: "+1-555"
    // passes, "+--" fails.
    if (!number.startsWith(u'+'))
        return false;
    number = number.sliced(1);
    return std::all_of(number.begin(), number.end(),
                       [](QChar c) { return IsDigit(c) || kVisualSeparators.contains(c); })
        && std::any_of(number.begin(), number.end(), IsDigit);
}

bool IsLocalNumberDigits(QStringView number)
{
    // Local numbers also take hex letters, "*" and "#"; at least one of these must appear, so
    // "-()" alone fails.
    const auto digit = [](QChar c) { return IsHexDigit(c) || c == u'*' || c == u'#'; };
    return std::all_of(number.begin(), number.end(),
                       [digit](QChar c) { return digit(c) || kVisualSeparators.contains(c); })
        && std::any_of(number.begin(), number.end(), digit);
}

bool IsPhoneContext(QStringView descriptor)
{
    // A phone-context is either a global number such as "+1" or a domain checked as a host name.
    if (descriptor.startsWith(u'+'))
        return IsGlobalNumberDigits(descriptor);
    return IsHostname(descriptor);
}

// What follows "tel:": a global number ("+" and digits), or a local one with its phone-context,
// each with visual separators and parameters.
bool IsTelUriBody(QStringView body)
{
    const QList<QStringView> parts = body.split(u';');
    const QStringView number = parts.front();
    const bool global = number.startsWith(u'+');
    if (global ? !IsGlobalNumberDigits(number) : !IsLocalNumberDigits(number))
        return false;
    // Counts phone-context parameters. A global number must have none and a local one exactly one,
    // so "tel:5551234" without a context fails, and so does a repeated context.
    int contexts = 0;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf(u'=');
        // A parameter without "=" gets an empty value: a bare "ext" then fails its digit test,
        // while an unknown bare name such as "foo" passes.
        const QStringView name = equals < 0 ? parts[i] : parts[i].first(equals);
        const QStringView value = equals < 0 ? QStringView() : parts[i].sliced(equals + 1);
        if (!IsPlainRun(name, u"-"))
            return false;
        bool valid = false;
        if (name.compare(u"phone-context"_s, Qt::CaseInsensitive) == 0) {
            ++contexts;
            valid = IsPhoneContext(value);
        } else if (name.compare(u"ext"_s, Qt::CaseInsensitive) == 0) {
            valid = std::all_of(value.begin(), value.end(),
                                [](QChar c) { return IsDigit(c) || kVisualSeparators.contains(c); })
                && std::any_of(value.begin(), value.end(), IsDigit);
        } else if (name.compare(u"isub"_s, Qt::CaseInsensitive) == 0) {
            valid = IsEscapedRun(value, kSubaddressExtra);
        } else {
            valid = equals < 0 || IsEscapedRun(value, kParameterExtra);
        }
        if (!valid)
            return false;
    }
    return contexts == (global ? 0 : 1);
}

bool IsAddrSpec(QStringView text)
{
    // The scheme is what precedes the first colon, compared case-insensitively; any other scheme,
    // or no colon at all, fails.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return false;
    const QStringView scheme = text.first(colon);
    const QStringView body = text.sliced(colon + 1);
    if (scheme.compare(u"sip"_s, Qt::CaseInsensitive) == 0 || scheme.compare(u"sips"_s, Qt::CaseInsensitive) == 0)
        return IsSipUriBody(body);
    if (scheme.compare(u"tel"_s, Qt::CaseInsensitive) == 0)
        return IsTelUriBody(body);
    return false;
}

// A quoted string starting at `pos`; returns the position after its closing quote, or -1.
// Only plain ASCII may be escaped with a backslash.
qsizetype SkipQuotedString(QStringView text, qsizetype pos)
{
    // The scan starts after the opening quote at `pos`. A backslash consumes the next character,
    // so an escaped quote does not end the string; a trailing backslash or a missing closing quote
    // gives -1.
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] == u'"')
            return pos + 1;
        if (text[pos] == u'\\') {
            if (++pos >= text.size() || text[pos].unicode() > 0x7F)
                return -1;
        }
    }
    return -1;
}

// Display names are also typed in full addresses, so unquoted words take letters beyond ASCII.
bool IsDisplayNameCharacter(QChar c)
{
    // Code points from U+00A0 up pass, so names may hold non-ASCII letters; controls are already
    // rejected by IsValidSipUri.
    return IsAlphanumeric(c) || kTokenExtra.contains(c) || c.unicode() >= 0xA0;
}

// Generic parameters after the ">": ";name" or ";name=value", the value a token, a host or a
// quoted string, blanks allowed around ";" and "=".
bool IsNameAddrTail(QStringView tail)
{
    const auto isToken = [](QChar c) { return IsAlphanumeric(c) || kTokenExtra.contains(c); };
    const auto isValue = [isToken](QChar c) { return isToken(c) || c == u'[' || c == u']' || c == u':'; };
    // Each round needs ";" after optional blanks, then a non-empty token name, then optionally "="
    // and a quoted string or non-empty value: " ; tag = x" passes, while ";" alone or ";tag="
    // fails.
    qsizetype pos = SkipBlanks(tail, 0);
    while (pos < tail.size()) {
        if (tail[pos] != u';')
            return false;
        pos = SkipBlanks(tail, pos + 1);
        const qsizetype nameStart = pos;
        while (pos < tail.size() && isToken(tail[pos]))
            ++pos;
        if (pos == nameStart)
            return false;
        pos = SkipBlanks(tail, pos);
        if (pos < tail.size() && tail[pos] == u'=') {
            pos = SkipBlanks(tail, pos + 1);
            if (pos < tail.size() && tail[pos] == u'"') {
                pos = SkipQuotedString(tail, pos);
                if (pos < 0)
                    return false;
            } else {
                const qsizetype valueStart = pos;
                while (pos < tail.size() && isValue(tail[pos]))
                    ++pos;
                if (pos == valueStart)
                    return false;
            }
            pos = SkipBlanks(tail, pos);
        }
    }
    return true;
}

bool IsNameAddr(QStringView text)
{
    qsizetype pos = SkipBlanks(text, 0);
    // A quoted name may hold whatever a quoted string allows. An unquoted one takes only blanks
    // and display-name characters and may be empty, so "<sip:host>" alone is a name-addr.
    if (pos < text.size() && text[pos] == u'"') {
        pos = SkipQuotedString(text, pos);
        if (pos < 0)
            return false;
        pos = SkipBlanks(text, pos);
    } else {
        while (pos < text.size() && (text[pos] == u' ' || IsDisplayNameCharacter(text[pos])))
            ++pos;
    }
    if (pos >= text.size() || text[pos] != u'<')
        return false;
    // The addr-spec ends at the first ">" after "<". What follows must be generic parameters, and
    // a missing ">" fails.
    const qsizetype close = text.indexOf(u'>', pos);
    if (close < 0)
        return false;
    return IsAddrSpec(text.sliced(pos + 1, close - pos - 1)) && IsNameAddrTail(text.sliced(close + 1));
}

} // namespace

bool IsValidSipUri(const QString &uri)
{
    // isValidUtf16 rejects unpaired surrogates, and the control check covers the whole text, a
    // quoted display name included.
    if (!uri.isValidUtf16() || std::any_of(uri.begin(), uri.end(), IsControl))
        return false;
    // Any "<", ">" or double quote commits the text to the name-addr grammar, since no bare URI
    // may contain them.
    if (uri.contains(u'<') || uri.contains(u'>') || uri.contains(u'"'))
        return IsNameAddr(uri);
    return IsAddrSpec(uri);
}
