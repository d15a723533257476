#pragma once

#include <QString>

struct AppSettings;
struct SipAddress;

// The parts of a party's address and the key made of them: "user@host", or the host alone.
struct PartyAddress
{
    QString displayName;
    QString user;
    QString host;
    QString parameters;
    QString key;
};

// The key of an address as written: which party it names, wherever the phone asks whether two
// addresses are the same party (the incoming-call duplicate check, transfer targets).
QString PartyKey(const SipAddress &address);
QString PartyKey(const QString &address);

// Splits the address and normalizes its host: with an account configured, a dotted IPv4 host of
// an address a peer gave (an incoming call, a message) and a host that is the account's domain on
// another port become the domain, so that a party's calls and messages meet in one conversation.
PartyAddress NormalizePartyAddress(const QString &address, bool fromPeer, const AppSettings &settings);

// The host without its port; an IPv6 host keeps its brackets.
QString HostWithoutPort(const QString &host);
