#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The status codes of engine operations: 0 for success, a SIP response code (100 to 699) for an
// operation that ended with that response, and the engine's own failures above that range.
namespace EngineStatus {

inline constexpr int Success = 0;
inline constexpr int SipResponseFirst = 100;
inline constexpr int SipResponseLast = 699;

inline constexpr int Unknown = 1000;
inline constexpr int InvalidArgument = 1001;
inline constexpr int NoMemory = 1002;
inline constexpr int NotSupported = 1003;
inline constexpr int InvalidOperation = 1004;
inline constexpr int NotFound = 1005;
inline constexpr int Busy = 1006;
inline constexpr int TooMany = 1007;
inline constexpr int Timeout = 1008;
inline constexpr int Cancelled = 1009;
inline constexpr int NotRunning = 1010;
// A host name that could not be resolved; call state handling reports it, not the caller.
inline constexpr int Resolve = 1011;
inline constexpr int TransportFailure = 1012;
inline constexpr int TlsFailure = 1013;
inline constexpr int InvalidUri = 1014;
inline constexpr int InvalidRequestUri = 1015;
inline constexpr int UriTooLong = 1016;
inline constexpr int AccountNotFound = 1017;
inline constexpr int AccountDisabled = 1018;
inline constexpr int SoundDevice = 1019;
inline constexpr int MediaFailure = 1020;
inline constexpr int CallNotFound = 1021;
inline constexpr int InvalidCallState = 1022;

} // namespace EngineStatus

// The engine's own English text for a status, as "Text (SYMBOL)" for its failures and the
// standard reason phrase for a SIP response; "Unknown error <n> (EUNKNOWN)" when it has none.
QString EngineStatusText(int status);

// The text shown for a failed engine operation: the status text without its symbol, at most 80
// characters, an invalid URI reading "Invalid number", translated.
QString EngineErrorText(int status);

// "m:ss" under an hour, "h:mm:ss" from an hour on; the empty text for 0 unless `showZero`.
QString FormatDuration(int seconds, bool showZero);

// Text for the engine: UTF-8.
QByteArray ToEngineString(const QString &text);

// Text from the engine, up to its first NUL. With `utf8` clear (SIP status texts) bytes that are
// not valid UTF-8 are read as Windows-1252.
QString FromEngineString(QByteArrayView bytes, bool utf8);

// Text from the network (a caller's name, a reason phrase) as one line to show or store: control
// characters and line or paragraph separators become blanks, runs of blanks one blank, and none
// is left at either end. Escape sequences lose their ESC and cannot reach a terminal or a log.
QString OneLineText(QStringView text);

// Opens a URL with the desktop's handler for its scheme, without waiting.
void OpenUrl(const QString &url);
