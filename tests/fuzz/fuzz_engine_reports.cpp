#include "app/app_settings.h"
#include "sip/engine_reports.h"
#include "sip/engine_text.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

// What a peer or a server sends and the engine hands over: the first byte's low bits set whether
// an account is configured and whether the text is known UTF-8; up to the first line break comes
// a content type (also read as an address), after it a body (also read as a status text).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool account = data[0] & 0x01;
    const bool utf8 = data[0] & 0x02;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype split = input.indexOf('\n');
    const QString head = QString::fromUtf8(split < 0 ? input : input.first(split));
    const QByteArray body = split < 0 ? QByteArray() : input.sliced(split + 1);

    // A summary says "waiting" only from a line that names it, under the summary content type.
    const std::optional<bool> waiting = ParseMessageSummary(head, body);
    if (waiting && !head.isEmpty() && head != u"application/simple-message-summary"_s)
        __builtin_trap();
    if (waiting && !body.toLower().contains("messages-waiting"))
        __builtin_trap();
    if (IsPlainTextMessage(head) && !head.toLower().contains(u"text/plain"_s))
        __builtin_trap();

    // Texts end at the first zero byte, and no byte becomes more than one character.
    const QString text = FromEngineString(body, utf8);
    if (text.contains(QChar(0)) || text.size() > body.size())
        __builtin_trap();

    AppSettings settings;
    if (account) {
        settings.accountId = 1;
        settings.account.domain = u"example.org"_s;
    }
    // Without an account a conversation and a transfer target name a party the same way.
    const QString address = NormalizeMessageAddress(head, settings);
    const QString target = TransferTargetText(head, settings);
    if (!account && address != target)
        __builtin_trap();
    return 0;
}
