#include "app/app_settings.h"
#include "sip/destination.h"
#include "sip/party_address.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

class FixedEngine : public EngineQuery
{
public:
    bool running = true;
    int mainAccount = 0;
    int localAccount = 1;
    bool tcp = true;
    bool tls = true;

    bool isRunning() const override { return running; }
    int mainAccountId() const override { return mainAccount; }
    int localAccountId() const override { return localAccount; }
    bool hasTcpTransport() const override { return tcp; }
    bool hasTlsTransport() const override { return tls; }
};

} // namespace

// The first byte sets the engine's accounts and transports; then lines: what was dialed (or a
// link's call target), the account's dial plan, its dialing prefix. The call always goes to an
// address in angle brackets, and the DTMF left for later starts at its comma.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    const QStringList lines
        = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).split(u'\n');
    const QString &dialed = lines[0];

    FixedEngine engine;
    engine.running = flags & 0x01;
    engine.mainAccount = flags & 0x02 ? 0 : -1;
    engine.localAccount = flags & 0x04 ? 1 : -1;
    AppSettings settings;
    settings.accountId = flags & 0x08 ? 1 : 0;
    settings.account.domain = u"example.org"_s;
    settings.account.transport = flags & 0x10 ? u"tcp"_s : u"tls"_s;
    settings.account.dialPlan = lines.value(1);
    settings.account.dialingPrefix = lines.value(2);
    settings.localAccount.domain = u"127.0.0.1"_s;

    // A text that ends in ">" is taken as the end of its own address in angle brackets; any
    // other comes out enclosed in them.
    const bool closed
        = std::any_of(lines.begin(), lines.end(), [](const QString &line) { return line.contains(u'>'); });
    const PreparedDestination prepared = PrepareDestination(dialed, flags & 0x20, settings, engine);
    if (!prepared.uri.endsWith(u'>') || (!closed && !prepared.uri.startsWith(u'<')))
        __builtin_trap();
    if (!prepared.pendingDtmf.isEmpty() && !prepared.pendingDtmf.startsWith(u','))
        __builtin_trap();

    const ResolvedDestination resolved = ResolveDestination(dialed, settings, engine);
    if (resolved.ok != (engine.running && (engine.mainAccount >= 0 || engine.localAccount >= 0)))
        __builtin_trap();
    if (resolved.ok && (!resolved.uri.endsWith('>') || (!closed && !resolved.uri.startsWith('<'))))
        __builtin_trap();

    PartyKey(dialed);
    HostWithoutPort(dialed);
    NormalizePartyAddress(dialed, flags & 0x40, settings);
    return 0;
}
