/*
 * Expands the placeholders in shortcut URL templates from the active account and from the current
 * call's remote party. ShortcutUrl parses the remote address, runs the account expansion first and
 * then the call expansion on its result. The account pass therefore takes "{server}" and "{time}",
 * and the call pass only finds what is left. Every value is URL-encoded except the server, the
 * time and the MD5 digest.
 */
#include "sip/url_actions.h"

#include "app/app_settings.h"
#include "sip/sip_address.h"

#include <QCryptographicHash>
#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

bool IsKeptByte(char byte)
{
    // Each byte of a multi-byte UTF-8 sequence fails every test here, so it is percent-encoded.
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '!'
        || byte == '\'' || byte == '(' || byte == ')' || byte == '*' || byte == '~';
}

QString TimeText(std::optional<qint64> now)
{
    return QString::number(now ? *now : QDateTime::currentSecsSinceEpoch());
}

} // namespace

QString UrlEncode(const QString &text)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    const QByteArray bytes = text.toUtf8();
    QString encoded;
    // Three characters per byte cover the case where every byte is encoded.
    encoded.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        if (IsKeptByte(byte)) {
            encoded += QLatin1Char(byte);
        } else {
            const auto value = static_cast<unsigned char>(byte);
            encoded += u'%';
            // The high and low nibbles index the lowercase digit table: a blank, byte 0x20,
            // becomes "%20".
            encoded += QLatin1Char(kHexDigits[value >> 4]);
            encoded += QLatin1Char(kHexDigits[value & 0x0f]);
        }
    }
    return encoded;
}

QString ExpandAccountPlaceholders(const QString &text, const AppSettings &settings, std::optional<qint64> now)
{
    QString result = text;
    result.replace(u"{time}"_s, TimeText(now));
    // An accountId of 0 means no active account, and the account fields are then not read.
    if (settings.accountId != 0) {
        const AccountConfig &account = settings.account;
        const QByteArray md5 = QCryptographicHash::hash(account.password.toUtf8(), QCryptographicHash::Md5);
        result.replace(u"{server}"_s, account.server);
        result.replace(u"{username}"_s, UrlEncode(account.username));
        result.replace(u"{password}"_s, UrlEncode(account.password));
        result.replace(u"{md5_password}"_s, QString::fromLatin1(md5.toHex()));
    } else {
        result.replace(u"{server}"_s, u"localhost"_s);
        result.replace(u"{username}"_s, QString());
        result.replace(u"{password}"_s, QString());
        result.replace(u"{md5_password}"_s, QString());
    }
    return result;
}

QString ExpandCallPlaceholders(const QString &text, const SipAddress &remote, std::optional<qint64> now)
{
    QString result = text;
    result.replace(u"{server}"_s, u"localhost"_s);
    result.replace(u"{time}"_s, TimeText(now));
    // For '"Bob" <sip:200@host>' this gives "Bob"; for "sip:200@host" the empty name falls back to
    // "200".
    result.replace(u"{callerid}"_s, UrlEncode(remote.displayName.isEmpty() ? remote.user : remote.displayName));
    result.replace(u"{user}"_s, UrlEncode(remote.user));
    result.replace(u"{number}"_s, UrlEncode(remote.user));
    result.replace(u"{domain}"_s, UrlEncode(remote.host));
    result.replace(u"{name}"_s, UrlEncode(remote.displayName));
    return result;
}

QString ShortcutUrl(const QString &text, const AppSettings &settings, const QString &currentCallRemoteAddress,
                    std::optional<qint64> now)
{
    // An empty remote address gives a default SipAddress, so every call placeholder becomes empty.
    const SipAddress remote
        = currentCallRemoteAddress.isEmpty() ? SipAddress() : ParseSipAddress(currentCallRemoteAddress);
    return ExpandCallPlaceholders(ExpandAccountPlaceholders(text, settings, now), remote, now);
}
