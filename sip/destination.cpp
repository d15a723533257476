#include "sip/destination.h"

#include "sip/dial_plan.h"
#include "sip/engine_text.h"
#include "sip/sip_address.h"

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace {

// Only digits remain of a phone number: the separators people type are dropped.
QString RemoveSeparators(QString number)
{
    number.removeIf([](QChar c) { return c == u'.' || c == u'-' || c == u'(' || c == u')' || c == u' '; });
    return number;
}

} // namespace

// The system's reader also takes forms such as "1.2.3" or "0x7f.1"; requiring the text to print
// back unchanged keeps only plain dotted-decimal addresses.
bool IsDottedIpv4(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    in_addr address{};
    if (inet_pton(AF_INET, ascii.constData(), &address) != 1)
        return false;
    // 0.0.0.0 names no host, and 255.255.255.255 is the value by which the system's classic
    // reader reports failure.
    if (address.s_addr == 0 || address.s_addr == 0xFFFFFFFFu)
        return false;
    char printed[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, printed, sizeof printed))
        return false;
    return ascii == printed;
}

bool IsLocalAccountHost(const QString &host)
{
    const QString name = host.section(u':', 0, 0);
    return name.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || IsDottedIpv4(name);
}

QString TransportParameter(const AccountConfig &account, const EngineQuery &engine)
{
    if (account.transport == u"tcp"_s && engine.hasTcpTransport())
        return u";transport=tcp"_s;
    if (account.transport == u"tls"_s && engine.hasTlsTransport())
        return u";transport=tls"_s;
    return {};
}

QString BuildSipUri(const QString &text, bool viaLocalAccount, const QString &domainOverride, bool omitTransport,
                    const AppSettings &settings, const EngineQuery &engine)
{
    QString uri = text;
    if (!uri.toLower().contains(u"sip:"_s))
        uri.prepend(u"sip:"_s);
    if (!uri.contains(u'@')) {
        QString domain;
        if (viaLocalAccount)
            domain = settings.localAccount.domain;
        else if (settings.accountId != 0)
            domain = domainOverride.isEmpty() ? settings.account.domain : domainOverride;
        // A lone "@" would only make the address invalid.
        if (!domain.isEmpty())
            uri += u'@' + domain;
    }
    const AccountConfig &account = viaLocalAccount ? settings.localAccount : settings.account;
    const QString transport = omitTransport ? QString() : TransportParameter(account, engine);
    if (uri.endsWith(u'>')) {
        uri.chop(1);
        return uri + transport + u'>';
    }
    return u'<' + uri + transport + u'>';
}

ResolvedDestination ResolveDestination(const QString &text, const AppSettings &settings, const EngineQuery &engine)
{
    ResolvedDestination result;
    if (!engine.isRunning())
        return result;
    const SipAddress address = ParseSipAddress(text);
    const int mainAccount = engine.mainAccountId();
    const int localAccount = engine.localAccountId();
    if (mainAccount >= 0 && localAccount >= 0) {
        // Host names compare without regard to case.
        const bool otherHost = address.host.compare(settings.account.domain, Qt::CaseInsensitive) != 0;
        result.accountId = otherHost && IsLocalAccountHost(address.host) ? localAccount : mainAccount;
    } else if (mainAccount >= 0) {
        result.accountId = mainAccount;
    } else if (localAccount >= 0) {
        result.accountId = localAccount;
    } else {
        return result;
    }
    const bool viaLocal = result.accountId == localAccount;
    result.uri = ToEngineString(BuildSipUri(text, viaLocal, QString(), false, settings, engine));
    result.ok = true;
    return result;
}

PreparedDestination PrepareDestination(const QString &dialed, bool takeAsIs, const AppSettings &settings,
                                       const EngineQuery &engine)
{
    PreparedDestination result;
    QString text = dialed;
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 1 && comma < text.size() - 1) {
        result.pendingDtmf = text.sliced(comma);
        text.truncate(comma);
    }

    const ResolvedDestination resolved = ResolveDestination(text, settings, engine);
    const bool local = resolved.ok && resolved.accountId == engine.localAccountId();
    const bool fullAddress = text.contains(u'<') && text.contains(u'>');
    if (!takeAsIs && !fullAddress && !local) {
        const AccountConfig &account = settings.account;
        if (IsPhoneNumber(text)) {
            text = RemoveSeparators(text);
            if (!account.dialingPrefix.isEmpty() && text.size() >= 4) {
                if (text.startsWith(u'+'))
                    text.remove(0, 1);
                text.prepend(account.dialingPrefix);
            }
        }
        if (!account.dialPlan.isEmpty())
            text = DialPlan::compile(account.dialPlan).apply(text);
    }
    result.uri = BuildSipUri(text, local, QString(), true, settings, engine);
    return result;
}
