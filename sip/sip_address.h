#pragma once

#include <QString>

// An address split into its parts. Parsing keeps the separators: `parameters` starts with the
// ";" or "?" that opened it and `extra` with its ",".
struct SipAddress
{
    // In double quotes: what they enclose, with its backslash escapes undone. Otherwise the text
    // before the URI with blanks, double quotes and "<" trimmed. Either way one line without
    // control characters (OneLineText), and the word "unknown" (any case) becomes empty.
    QString displayName;
    QString user;
    // With its port, after a colon.
    QString host;
    // From the first ";" after the host, or else from the first "?", to the end.
    QString parameters;
    // Only without parameters: from the first "," of the host part to the end.
    QString extra;

    bool operator==(const SipAddress &) const = default;
};

// Splits an address such as '"Bob" <sip:bob@host:5060;transport=tcp>', "sip:200@host" or a bare
// "200@host". Never fails: missing parts stay empty.
SipAddress ParseSipAddress(const QString &text);

// '"name" <sip:user@host;parameters>,extra', leaving out what is empty. `parameters` and `extra`
// may carry their separator (as parsed) or not; it is written once either way.
QString FormatSipAddress(const SipAddress &address);

// True for the empty text and for text of digits, "*", "#", ".", "-", "(", ")" and blanks, with
// one "+" allowed as the first character.
bool IsPhoneNumber(const QString &text);
