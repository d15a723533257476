#include "sip/engine_reports.h"

#include "app/translation.h"
#include "sip/destination.h"
#include "sip/party_address.h"
#include "sip/sip_address.h"

#include <QList>

using namespace Qt::StringLiterals;

std::optional<bool> ParseMessageSummary(const QString &contentType, const QByteArray &body)
{
    if (!contentType.isEmpty() && contentType != u"application/simple-message-summary")
        return std::nullopt;
    if (body.isEmpty())
        return std::nullopt;
    for (const QByteArray &line : body.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        if (name.compare("Messages-Waiting", Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().compare("yes", Qt::CaseInsensitive) == 0;
    }
    return std::nullopt;
}

bool IsPlainTextMessage(const QString &contentType)
{
    const QString type = contentType.section(u';', 0, 0).trimmed();
    return type.compare(u"text/plain"_s, Qt::CaseInsensitive) == 0;
}

QString NormalizeMessageAddress(const QString &address, const AppSettings &settings)
{
    return NormalizePartyAddress(address, true, settings).key;
}

QString TransferTargetText(const QString &target, const AppSettings &settings)
{
    const SipAddress parsed = ParseSipAddress(target);
    if (parsed.user.isEmpty())
        return parsed.host;
    if (settings.accountId == 0 || parsed.host.compare(settings.account.domain, Qt::CaseInsensitive) != 0)
        return parsed.user + u'@' + parsed.host;
    return parsed.user;
}

QString TransferStatusText(const QString &statusText, bool final)
{
    QString text = u"%1: %2"_s.arg(Translate(u"Call Transfer"_s), statusText);
    if (final)
        text += u" [%1]"_s.arg(Translate(u"Final"_s));
    return text;
}
