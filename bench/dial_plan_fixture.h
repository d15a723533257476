#pragma once

#include "app/app_settings.h"
#include "sip/engine_query.h"

#include <QString>

// What the benchmarks that dial share: an engine that runs with a main and a local account, and
// an account at pbx.example with a typical five-rule plan (international, national, local and
// short numbers, names as they are).
namespace BenchFixture {

class FixedEngine : public EngineQuery
{
public:
    bool isRunning() const override { return true; }
    int mainAccountId() const override { return 0; }
    int localAccountId() const override { return 1; }
    bool hasTcpTransport() const override { return false; }
    bool hasTlsTransport() const override { return false; }
};

inline const QString kDialPlan = QStringLiteral("(<00:+>x.|<0:+49>xxxxxx.|<:+4930>xxxxxxx|xxx|\\c\\a.)");

inline AppSettings Settings(const QString &dialingPrefix = {})
{
    AppSettings settings;
    settings.accountId = 1;
    settings.account.domain = QStringLiteral("pbx.example");
    settings.account.dialingPrefix = dialingPrefix;
    settings.account.dialPlan = kDialPlan;
    return settings;
}

} // namespace BenchFixture
