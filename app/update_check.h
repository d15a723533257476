#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The update check without the network: the update file, the version comparison and the request
// address. Nothing here touches the network or the desktop. When the check is due is decided
// with the engine's start (UpdateCheckDue in sip/engine_settings.h).

// The version of this build ("3.19.31") and the product name sent with the request.
QString CurrentVersion();
QString UpdateClientName();

// The address of the update file this build asks (the HALCYRA_UPDATE_URL build option); empty
// when the build has no update check.
QString BuiltInUpdateAddress();

// The update file: the download address on the first line, the newest version on the second,
// release notes after that. Each is trimmed of surrounding white space.
struct UpdateFile
{
    QString downloadUrl;
    QString version;
    QString notes;

    bool operator==(const UpdateFile &) const = default;
};

// Reads an update file; nullopt when it does not start with "http", has fewer than two line
// breaks or an empty first line. The first line and the notes are UTF-8.
std::optional<UpdateFile> ParseUpdateFile(const QByteArray &bytes);

// A version as one unsigned 32-bit number, the first of its numbers in the most significant
// byte. Up to four decimal numbers, each 0..255, separated by dots; missing trailing numbers
// are 0 ("3.20" is 3.20.0.0). nullopt for anything else (five numbers, an empty number, a sign,
// a letter, a number above 255).
std::optional<quint32> PackVersion(const QString &version);

// Whether `offered` is a higher version than `current`; false when either is no version.
bool IsNewerVersion(const QString &offered, const QString &current);

// A query value as the update server expects it: UTF-8, with letters, digits and ! ' ( ) * ~
// kept and every other byte written as % and two lowercase hexadecimal digits.
QString EncodeQueryValue(const QString &text);

// The request for the update file at `address`: the version and the client name are appended
// as the query ("?version=...&client=...", after "&" when the address has a query already).
QString UpdateRequestUrl(const QString &address, const QString &version, const QString &client);

// Whether a download address may be handed to the browser: an http or https URL with a host.
// A tampered file could name a local file or another program's URL scheme; those are refused.
bool IsOpenableDownloadUrl(const QString &url);

// What an HTTP reply for the update file offers: the file, when the status is 200, the body is
// an update file and its version is higher than `currentVersion`; nullopt otherwise.
std::optional<UpdateFile> UpdateOffer(int statusCode, const QByteArray &body, const QString &currentVersion);
