#include "app/app_settings.h"
#include "sip/url_actions.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

bool IsUrlSafe(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'!' || c == u'\''
        || c == u'(' || c == u')' || c == u'*' || c == u'~' || c == u'%';
}

int HexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

// The encoding holds only kept characters and "%" with two lowercase digits, and decodes to the
// text's UTF-8 bytes.
void CheckUrlEncode(const QString &text)
{
    const QString encoded = UrlEncode(text);
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QChar c = encoded[i];
        if (!IsUrlSafe(c))
            __builtin_trap();
        if (c != u'%') {
            decoded += char(c.unicode());
            continue;
        }
        if (i + 2 >= encoded.size())
            __builtin_trap();
        const int high = HexValue(encoded[i + 1]);
        const int low = HexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            __builtin_trap();
        decoded += char(high * 16 + low);
        i += 2;
    }
    if (decoded != text.toUtf8())
        __builtin_trap();
}

} // namespace

// Lines of the input: a URL template, the remote party's address, then the account's server, user
// name and password; an account is configured when a server line is present. Whatever the remote
// party's address holds reaches the URL only URL-encoded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QStringList lines = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(u'\n');
    const QString &pattern = lines[0];
    const QString remote = lines.value(1);
    AppSettings settings;
    if (lines.size() > 2) {
        settings.accountId = 1;
        settings.account.server = lines[2];
        settings.account.username = lines.value(3);
        settings.account.password = lines.value(4);
    }
    for (const QString &line : lines)
        CheckUrlEncode(line);

    const QString url = ShortcutUrl(pattern, settings, remote, 1700000000);
    if (url != ShortcutUrl(pattern, settings, remote, 1700000000))
        __builtin_trap();
    if (!pattern.contains(u'{') && url != pattern)
        __builtin_trap();
    // Characters that are not URL-safe come from the template or the account's server, never
    // from the call.
    for (const QChar c : url) {
        if (!IsUrlSafe(c) && !pattern.contains(c) && !settings.account.server.contains(c))
            __builtin_trap();
    }
    return 0;
}
