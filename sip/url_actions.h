#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct AppSettings;
struct SipAddress;

// The URL templates of the shortcuts and of the users directory address. Placeholders are
// replaced wherever they occur, matched exactly and case-sensitively, one placeholder after the
// other. `now` is the time for "{time}" in seconds since 1970-01-01 UTC; the current time when
// not given (tests pass a fixed one).

// The UTF-8 bytes of the text, keeping ASCII letters, digits and ! ' ( ) * ~ and writing every
// other byte as "%" and two lowercase hexadecimal digits: "-", "." and "_" are encoded as well
// (%2d, %2e, %5f), and a blank becomes %20.
QString UrlEncode(const QString &text);

// "{time}", then "{server}", "{username}", "{password}" and "{md5_password}" from the active
// account (settings.accountId not 0, settings.account). The server is put in as it is, the name
// and password URL-encoded, the MD5 of the password's UTF-8 bytes as 32 lowercase hex digits.
// Without an account "{server}" is "localhost" and the other three vanish.
QString ExpandAccountPlaceholders(const QString &text, const AppSettings &settings,
                                  std::optional<qint64> now = std::nullopt);

// "{server}" ("localhost"; an account template has already replaced it), "{time}", then from the
// remote party: "{callerid}" (the display name, or the user part when the name is empty),
// "{user}" and "{number}" (the user part), "{domain}" (the host with its port) and "{name}" (the
// display name), each URL-encoded. A placeholder whose value is empty is removed: with the empty
// address of no call, all of them vanish.
QString ExpandCallPlaceholders(const QString &text, const SipAddress &remote, std::optional<qint64> now = std::nullopt);

// The URL of a "callURL" or "popURL" shortcut: the account placeholders, then the call
// placeholders of the current call's remote address (empty when there is no call).
QString ShortcutUrl(const QString &text, const AppSettings &settings, const QString &currentCallRemoteAddress,
                    std::optional<qint64> now = std::nullopt);
