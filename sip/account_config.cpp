#include "sip/account_config.h"

#include "sip/destination.h"

using namespace Qt::StringLiterals;

namespace {

int SrtpMode(const QString &srtp)
{
    if (srtp == u"optional"_s)
        return 1;
    if (srtp == u"mandatory"_s)
        return 2;
    return 0;
}

std::optional<Transport> BoundTransport(const AccountConfig &account, AccountRole role, const EngineQuery &engine,
                                        bool hasUdpTransport)
{
    if (account.transport == u"udp"_s)
        return hasUdpTransport ? std::optional(Transport::Udp) : std::nullopt;
    if (role != AccountRole::Local)
        return std::nullopt;
    if (account.transport == u"tcp"_s && engine.hasTcpTransport())
        return Transport::Tcp;
    if (account.transport == u"tls"_s && engine.hasTlsTransport())
        return Transport::Tls;
    return std::nullopt;
}

QStringList OutboundProxies(const AccountConfig &account, const EngineQuery &engine)
{
    QStringList proxies;
    const QString parameter = TransportParameter(account, engine);
    for (const QString &word : account.proxy.split(u' ', Qt::SkipEmptyParts))
        proxies << u"sip:"_s + word + parameter;
    return proxies;
}

// The name as a quoted string: a quote or backslash inside it would otherwise end the string
// early and make the whole address invalid.
QString QuotedDisplayName(const QString &displayName)
{
    if (displayName.isEmpty())
        return {};
    QString escaped = displayName;
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'"', u"\\\""_s);
    return u'"' + escaped + u"\" "_s;
}

} // namespace

EngineAccountConfig ToEngineAccountConfig(const AccountConfig &account, AccountRole role, const AppSettings &settings,
                                          const EngineQuery &engine, bool hasUdpTransport)
{
    EngineAccountConfig config;
    config.keepAliveSeconds = account.keepAlive;
    if (settings.rtpPortMin > 0) {
        config.rtpPort = settings.rtpPortMin;
        if (settings.rtpPortMax > settings.rtpPortMin)
            config.rtpPortRange = settings.rtpPortMax - settings.rtpPortMin;
    }
    config.sessionTimersDisabled = account.disableSessionTimer;
    config.registerExpires = account.registerRefresh;
    config.srtp = SrtpMode(account.SRTP);
    if (!settings.enableSTUN || settings.STUN.isEmpty())
        config.publicAddress = account.publicAddr;
    config.ice = account.ICE;
    config.allowRewrite = account.allowRewrite;
    config.publish = account.publish;
    config.messageWaiting = !account.voicemailNumber.isEmpty();
    config.transport = BoundTransport(account, role, engine, hasUdpTransport);
    config.authUser = account.authID.isEmpty() ? account.username : account.authID;
    config.password = account.password;
    config.proxies = OutboundProxies(account, engine);
    config.lowerPriority = role == AccountRole::Local;
    return config;
}

QString AccountIdentity(const AppSettings &settings, const EngineQuery &engine)
{
    const AccountConfig &account = settings.account;
    return QuotedDisplayName(account.displayName)
        + BuildSipUri(account.username, false, account.domain, false, settings, engine);
}

QString LocalAccountIdentity(const AccountConfig &localAccount, const QString &publishedHost)
{
    const QString host = localAccount.domain.isEmpty() ? publishedHost : localAccount.domain;
    const QString address
        = localAccount.username.isEmpty() ? u"<sip:%1>"_s.arg(host) : u"<sip:%1@%2>"_s.arg(localAccount.username, host);
    return QuotedDisplayName(localAccount.displayName) + address;
}

QString Registrar(const AccountConfig &account, const EngineQuery &engine)
{
    if (account.server.isEmpty())
        return {};
    return u"sip:"_s + account.server + TransportParameter(account, engine);
}

QString WindowTitle(const AccountConfig &account)
{
    for (const QString *name : {&account.label, &account.displayName, &account.username}) {
        if (!name->isEmpty())
            return u"Halcyra - "_s + *name;
    }
    return u"Halcyra"_s;
}
