#include "app/update_check.h"

#include <QUrl>

#ifndef HALCYRA_VERSION
#define HALCYRA_VERSION "3.19.31"
#endif
#ifndef HALCYRA_UPDATE_URL
#define HALCYRA_UPDATE_URL ""
#endif

using namespace Qt::StringLiterals;

QString CurrentVersion()
{
    return QStringLiteral(HALCYRA_VERSION);
}

QString UpdateClientName()
{
    return u"Halcyra"_s;
}

QString BuiltInUpdateAddress()
{
    return QString::fromUtf8(HALCYRA_UPDATE_URL).trimmed();
}

std::optional<UpdateFile> ParseUpdateFile(const QByteArray &bytes)
{
    if (!bytes.startsWith("http"))
        return std::nullopt;
    const qsizetype first = bytes.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
    if (second < 0)
        return std::nullopt;
    UpdateFile file;
    file.downloadUrl = QString::fromUtf8(bytes.first(first)).trimmed();
    if (file.downloadUrl.isEmpty())
        return std::nullopt;
    file.version = QString::fromLatin1(bytes.sliced(first + 1, second - first - 1)).trimmed();
    file.notes = QString::fromUtf8(bytes.sliced(second + 1)).trimmed();
    return file;
}

std::optional<quint32> PackVersion(const QString &version)
{
    const QStringList numbers = version.split(u'.');
    if (numbers.size() > 4)
        return std::nullopt;
    quint32 packed = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        int value = 0;
        if (i < numbers.size()) {
            const QString &number = numbers[i];
            if (number.isEmpty())
                return std::nullopt;
            for (const QChar c : number) {
                if (c < u'0' || c > u'9')
                    return std::nullopt;
                value = value * 10 + (c.unicode() - u'0');
                // Stops long digit runs before they overflow.
                if (value > 255)
                    return std::nullopt;
            }
        }
        packed = (packed << 8) | quint32(value);
    }
    return packed;
}

bool IsNewerVersion(const QString &offered, const QString &current)
{
    const std::optional<quint32> offeredNumber = PackVersion(offered);
    const std::optional<quint32> currentNumber = PackVersion(current);
    return offeredNumber && currentNumber && *currentNumber < *offeredNumber;
}

QString EncodeQueryValue(const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    QString encoded;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!'
            || c == '\'' || c == '(' || c == ')' || c == '*' || c == '~';
        if (kept) {
            encoded += QLatin1Char(char(c));
        } else {
            encoded += u'%';
            encoded += QLatin1Char(kHex[c >> 4]);
            encoded += QLatin1Char(kHex[c & 0xf]);
        }
    }
    return encoded;
}

QString UpdateRequestUrl(const QString &address, const QString &version, const QString &client)
{
    const QChar separator = address.contains(u'?') ? u'&' : u'?';
    return address + separator + u"version="_s + EncodeQueryValue(version) + u"&client="_s + EncodeQueryValue(client);
}

bool IsOpenableDownloadUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return (scheme == u"http"_s || scheme == u"https"_s) && !parsed.host().isEmpty();
}

std::optional<UpdateFile> UpdateOffer(int statusCode, const QByteArray &body, const QString &currentVersion)
{
    if (statusCode != 200)
        return std::nullopt;
    std::optional<UpdateFile> file = ParseUpdateFile(body);
    if (!file || !IsNewerVersion(file->version, currentVersion))
        return std::nullopt;
    return file;
}
