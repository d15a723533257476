#include "sip/engine_text.h"

#include "app/code_page.h"
#include "app/translation.h"

#include <QDesktopServices>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct StatusText
{
    int status;
    const char *text;
};

// Sorted by status, for a binary search.
constexpr std::array kStatusTexts = {
    StatusText{EngineStatus::Success, "Success"},
    StatusText{100, "Trying"},
    StatusText{180, "Ringing"},
    StatusText{181, "Call Is Being Forwarded"},
    StatusText{182, "Queued"},
    StatusText{183, "Session Progress"},
    StatusText{199, "Early Dialog Terminated"},
    StatusText{200, "OK"},
    StatusText{202, "Accepted"},
    StatusText{204, "No Notification"},
    StatusText{300, "Multiple Choices"},
    StatusText{301, "Moved Permanently"},
    StatusText{302, "Moved Temporarily"},
    StatusText{305, "Use Proxy"},
    StatusText{380, "Alternative Service"},
    StatusText{400, "Bad Request"},
    StatusText{401, "Unauthorized"},
    StatusText{402, "Payment Required"},
    StatusText{403, "Forbidden"},
    StatusText{404, "Not Found"},
    StatusText{405, "Method Not Allowed"},
    StatusText{406, "Not Acceptable"},
    StatusText{407, "Proxy Authentication Required"},
    StatusText{408, "Request Timeout"},
    StatusText{410, "Gone"},
    StatusText{412, "Conditional Request Failed"},
    StatusText{413, "Request Entity Too Large"},
    StatusText{414, "Request-URI Too Long"},
    StatusText{415, "Unsupported Media Type"},
    StatusText{416, "Unsupported URI Scheme"},
    StatusText{417, "Unknown Resource-Priority"},
    StatusText{420, "Bad Extension"},
    StatusText{421, "Extension Required"},
    StatusText{422, "Session Interval Too Small"},
    StatusText{423, "Interval Too Brief"},
    StatusText{424, "Bad Location Information"},
    StatusText{428, "Use Identity Header"},
    StatusText{429, "Provide Referrer Identity"},
    StatusText{430, "Flow Failed"},
    StatusText{433, "Anonymity Disallowed"},
    StatusText{436, "Bad Identity-Info"},
    StatusText{437, "Unsupported Certificate"},
    StatusText{438, "Invalid Identity Header"},
    StatusText{439, "First Hop Lacks Outbound Support"},
    StatusText{440, "Max-Breadth Exceeded"},
    StatusText{469, "Bad Info Package"},
    StatusText{470, "Consent Needed"},
    StatusText{480, "Temporarily Unavailable"},
    StatusText{481, "Call/Transaction Does Not Exist"},
    StatusText{482, "Loop Detected"},
    StatusText{483, "Too Many Hops"},
    StatusText{484, "Address Incomplete"},
    StatusText{485, "Ambiguous"},
    StatusText{486, "Busy Here"},
    StatusText{487, "Request Terminated"},
    StatusText{488, "Not Acceptable Here"},
    StatusText{489, "Bad Event"},
    StatusText{491, "Request Pending"},
    StatusText{493, "Undecipherable"},
    StatusText{494, "Security Agreement Required"},
    StatusText{500, "Server Internal Error"},
    StatusText{501, "Not Implemented"},
    StatusText{502, "Bad Gateway"},
    StatusText{503, "Service Unavailable"},
    StatusText{504, "Server Time-out"},
    StatusText{505, "Version Not Supported"},
    StatusText{513, "Message Too Large"},
    StatusText{555, "Push Notification Service Not Supported"},
    StatusText{580, "Precondition Failure"},
    StatusText{600, "Busy Everywhere"},
    StatusText{603, "Decline"},
    StatusText{604, "Does Not Exist Anywhere"},
    StatusText{606, "Not Acceptable"},
    StatusText{607, "Unwanted"},
    StatusText{608, "Rejected"},
    StatusText{EngineStatus::Unknown, "Unknown error (EUNKNOWN)"},
    StatusText{EngineStatus::InvalidArgument, "Invalid argument (EINVAL)"},
    StatusText{EngineStatus::NoMemory, "Not enough memory (ENOMEM)"},
    StatusText{EngineStatus::NotSupported, "Option/operation is not supported (ENOTSUP)"},
    StatusText{EngineStatus::InvalidOperation, "Invalid operation (EINVALIDOP)"},
    StatusText{EngineStatus::NotFound, "Not found (ENOTFOUND)"},
    StatusText{EngineStatus::Busy, "Object is busy (EBUSY)"},
    StatusText{EngineStatus::TooMany, "Too many calls (ETOOMANY)"},
    StatusText{EngineStatus::Timeout, "Operation timed out (ETIMEDOUT)"},
    StatusText{EngineStatus::Cancelled, "Operation cancelled (ECANCELLED)"},
    StatusText{EngineStatus::NotRunning, "SIP engine is not running (ENOTRUNNING)"},
    StatusText{EngineStatus::Resolve, "Unable to resolve host name (ERESOLVE)"},
    StatusText{EngineStatus::TransportFailure, "Transport failure (ETRANSPORT)"},
    StatusText{EngineStatus::TlsFailure, "TLS connection failed (ETLS)"},
    StatusText{EngineStatus::InvalidUri, "Invalid URI (EINVALIDURI)"},
    StatusText{EngineStatus::InvalidRequestUri, "Invalid Request URI (EINVALIDREQURI)"},
    StatusText{EngineStatus::UriTooLong, "URI is too long (EURITOOLONG)"},
    StatusText{EngineStatus::AccountNotFound, "Account or credential not found (EACCNOTFOUND)"},
    StatusText{EngineStatus::AccountDisabled, "Account or credential is disabled (EACCDISABLED)"},
    StatusText{EngineStatus::SoundDevice, "Unable to open sound device (ESOUNDDEVICE)"},
    StatusText{EngineStatus::MediaFailure, "Media error (EMEDIA)"},
    StatusText{EngineStatus::CallNotFound, "Call not found (ECALLNOTFOUND)"},
    StatusText{EngineStatus::InvalidCallState, "Invalid call state (EINVALIDSTATE)"},
};

static_assert(std::is_sorted(kStatusTexts.begin(), kStatusTexts.end(),
                             [](const StatusText &a, const StatusText &b) { return a.status < b.status; }));

// The engine wrote its texts into a buffer of this many characters.
constexpr qsizetype kMaxErrorText = 80;

} // namespace

QString EngineStatusText(int status)
{
    const auto found = std::lower_bound(kStatusTexts.begin(), kStatusTexts.end(), status,
                                        [](const StatusText &entry, int value) { return entry.status < value; });
    if (found != kStatusTexts.end() && found->status == status)
        return QString::fromLatin1(found->text);
    return u"Unknown error %1 (EUNKNOWN)"_s.arg(status);
}

QString EngineErrorText(int status)
{
    QString text = EngineStatusText(status).left(kMaxErrorText);
    const qsizetype symbol = text.lastIndexOf(u'(');
    if (symbol >= 0)
        text.truncate(std::max<qsizetype>(0, symbol - 1));
    if (text == u"Invalid Request URI"_s || text == u"Invalid URI"_s)
        text = u"Invalid number"_s;
    return Translate(text);
}

QString FormatDuration(int seconds, bool showZero)
{
    if (seconds <= 0 && !showZero)
        return {};
    seconds = std::max(seconds, 0);
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    const int rest = seconds % 60;
    if (hours > 0)
        return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

QByteArray ToEngineString(const QString &text)
{
    return text.toUtf8();
}

QString FromEngineString(QByteArrayView bytes, bool utf8)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Reason phrases are UTF-8 on the wire, but some servers send 8-bit text.
    if (!utf8 && decoder.hasError())
        return CodePage::Decode(bytes, CodePage::kSystemAnsi);
    return text;
}

QString OneLineText(QStringView text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const bool control
            = c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        line.append(control ? QChar(u' ') : c);
    }
    return line.simplified();
}

void OpenUrl(const QString &url)
{
    if (!url.isEmpty())
        QDesktopServices::openUrl(QUrl(url));
}
