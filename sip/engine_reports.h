#pragma once

#include "app/app_settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the engine callbacks make of the engine's reports before they post them to the main
// window: pure functions of the report and the settings.

// Whether a message-summary NOTIFY says messages are waiting: none when the content type is
// given and is not exactly "application/simple-message-summary", or when there is no body, or
// when no line names "Messages-Waiting" (any case); otherwise whether its value is "yes".
std::optional<bool> ParseMessageSummary(const QString &contentType, const QByteArray &body);

// Whether a MESSAGE's content type is plain text ("text/plain", parameters such as a charset
// allowed): only those are shown.
bool IsPlainTextMessage(const QString &contentType);

// The address of a conversation: "user@host", or the host alone without a user part; with an
// account configured, a dotted IPv4 host becomes the active account's domain.
QString NormalizeMessageAddress(const QString &address, const AppSettings &settings);

// The target of a transfer request as the call's tab shows it: the user part, followed by "@"
// and the host when no account is configured or the host differs from the active account's
// domain; without a user part, the host.
QString TransferTargetText(const QString &target, const AppSettings &settings);

// "Call Transfer: <status>", with " [Final]" for the final report (translated).
QString TransferStatusText(const QString &statusText, bool final);
