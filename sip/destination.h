#pragma once

#include "app/app_settings.h"
#include "sip/engine_query.h"

#include <QByteArray>
#include <QString>

// A dialed text made ready for a call or a transfer.
struct PreparedDestination
{
    // In angle brackets, without a transport parameter.
    QString uri;
    // What followed the first comma, the comma included; sent as DTMF once the call is connected.
    QString pendingDtmf;
};

// The engine account that a destination goes through.
struct ResolvedDestination
{
    bool ok = false;
    int accountId = -1;
    // UTF-8, in angle brackets, with the transport parameter.
    QByteArray uri;
};

// Splits off pending DTMF, then (unless `takeAsIs`, or the text is a full address in angle
// brackets, or it goes through the local account) cleans a phone number, puts the active
// account's dialing prefix in front and applies its dial plan, and returns the call URI.
PreparedDestination PrepareDestination(const QString &dialed, bool takeAsIs, const AppSettings &settings,
                                       const EngineQuery &engine);

// Chooses the engine account for a text: the main account, or the local account for
// "localhost" and dotted IPv4 hosts other than the active account's domain, or whichever of the
// two is valid. Fails when the engine is not running or neither account is valid.
ResolvedDestination ResolveDestination(const QString &text, const AppSettings &settings, const EngineQuery &engine);

// "sip:" in front unless present (in any case), "@" and a domain appended when there is no at
// sign, the transport parameter unless `omitTransport`, the whole in angle brackets: "200" with
// the domain D gives "<sip:200@D>", 'Bob <sip:bob@h>' over TCP 'Bob <sip:bob@h;transport=tcp>'.
QString BuildSipUri(const QString &text, bool viaLocalAccount, const QString &domainOverride, bool omitTransport,
                    const AppSettings &settings, const EngineQuery &engine);

// ";transport=tcp" or ";transport=tls" when the account asks for it and the engine has that
// transport; empty otherwise (UDP needs no parameter).
QString TransportParameter(const AccountConfig &account, const EngineQuery &engine);

// "localhost" in any case, or a dotted IPv4 address that the system reads and prints back
// unchanged (so no leading zeros), other than 0.0.0.0 and 255.255.255.255; a port is ignored.
// A plain dotted-decimal IPv4 address naming a host: the system's reader accepts it and it prints
// back unchanged (so "1.2.3" and "192.168.1.020" are not).
bool IsDottedIpv4(const QString &text);
bool IsLocalAccountHost(const QString &host);
