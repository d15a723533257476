#pragma once

#include <QString>

// True when `uri` is a call target a SIP stack takes: a SIP or SIPS URI (RFC 3261) or a tel URI
// (RFC 3966), bare or as a name-addr ('"Bob" <sip:bob@host;transport=tcp>'), which may be followed
// by generic parameters (";tag=x"). Scheme, user, password, host, port, URI parameters and
// headers are each held to their grammar; control characters and blanks outside the display name
// make the text invalid. The user part also takes "#", which phones dial (star codes).
bool IsValidSipUri(const QString &uri);
