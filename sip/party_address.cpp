#include "sip/party_address.h"

#include "app/app_settings.h"
#include "sip/destination.h"
#include "sip/sip_address.h"

QString PartyKey(const SipAddress &address)
{
    return address.user.isEmpty() ? address.host : address.user + u'@' + address.host;
}

QString PartyKey(const QString &address)
{
    return PartyKey(ParseSipAddress(address));
}

QString HostWithoutPort(const QString &host)
{
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        return close < 0 ? host : host.left(close + 1);
    }
    const qsizetype colon = host.indexOf(u':');
    return colon < 0 ? host : host.left(colon);
}

PartyAddress NormalizePartyAddress(const QString &address, bool fromPeer, const AppSettings &settings)
{
    const SipAddress parsed = ParseSipAddress(address);
    PartyAddress result{parsed.displayName, parsed.user, parsed.host, parsed.parameters, {}};
    const QString &domain = settings.account.domain;
    if (settings.accountId != 0) {
        const QString bareHost = HostWithoutPort(result.host);
        if (fromPeer && !result.user.isEmpty() && IsDottedIpv4(bareHost))
            result.host = domain;
        else if (bareHost == HostWithoutPort(domain))
            result.host = domain;
    }
    result.key = result.user.isEmpty() ? result.host : result.user + u'@' + result.host;
    return result;
}
