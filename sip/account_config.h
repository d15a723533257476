#pragma once

#include "app/app_settings.h"
#include "sip/engine.h"
#include "sip/engine_query.h"

#include <QString>

// Which engine account a configuration is for: the active (registering) account, or the local
// account that calls by IP address.
enum class AccountRole { Active, Local };

// The engine's configuration of an account: credentials (the authentication id, else the user
// name), one outbound proxy per blank-separated word of `proxy`, the registration and keep-alive
// intervals, SRTP 0/1/2, the public address unless STUN is in use, and the transport the
// account is bound to ("udp" to the UDP transport; the local account also "tcp" and "tls").
// Identity and registrar are left to AccountIdentity/LocalAccountIdentity and Registrar.
EngineAccountConfig ToEngineAccountConfig(const AccountConfig &account, AccountRole role, const AppSettings &settings,
                                          const EngineQuery &engine, bool hasUdpTransport);

// The active account's address: '"Display Name" <sip:user@domain;transport=tcp>'.
QString AccountIdentity(const AppSettings &settings, const EngineQuery &engine);

// The local account's address: '"Name" <sip:user@host>' or '<sip:host>', the host being its
// domain or, when that is empty, the host the engine publishes.
QString LocalAccountIdentity(const AccountConfig &localAccount, const QString &publishedHost);

// "sip:" and the account's server with its transport parameter; empty when there is no server
// (the account is then added without registration).
QString Registrar(const AccountConfig &account, const EngineQuery &engine);

// "Halcyra", followed by " - " and the first non-empty of label, display name and user name.
QString WindowTitle(const AccountConfig &account);
