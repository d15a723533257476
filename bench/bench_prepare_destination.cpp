#include "sip/destination.h"
#include "sip/dial_plan.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

class FixedEngine : public EngineQuery
{
public:
    bool isRunning() const override { return true; }
    int mainAccountId() const override { return 0; }
    int localAccountId() const override { return 1; }
    bool hasTcpTransport() const override { return false; }
    bool hasTlsTransport() const override { return false; }
};

// A typical plan: international, national, local and short numbers, and names left as they are.
const QString kDialPlan = u"(<00:+>x.|<0:+49>xxxxxx.|<:+4930>xxxxxxx|xxx|\\c\\a.)"_s;

AppSettings Settings()
{
    AppSettings settings;
    settings.accountId = 1;
    settings.account.domain = u"pbx.example"_s;
    settings.account.dialingPrefix = u"0"_s;
    settings.account.dialPlan = kDialPlan;
    return settings;
}

void PrepareOne(benchmark::State &state, const QString &dialed)
{
    const AppSettings settings = Settings();
    const FixedEngine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(PrepareDestination(dialed, false, settings, engine));
}

void BM_PrepareInternationalNumber(benchmark::State &state)
{
    PrepareOne(state, u"+49 (30) 1234-5678"_s);
}
BENCHMARK(BM_PrepareInternationalNumber);

void BM_PrepareLastRule(benchmark::State &state)
{
    PrepareOne(state, u"alice"_s);
}
BENCHMARK(BM_PrepareLastRule);

void BM_PrepareWithPendingDtmf(benchmark::State &state)
{
    PrepareOne(state, u"030 1234567,123#"_s);
}
BENCHMARK(BM_PrepareWithPendingDtmf);

// No prefix and no plan: the local account takes dotted addresses.
void BM_PrepareIpAddress(benchmark::State &state)
{
    PrepareOne(state, u"192.168.1.20"_s);
}
BENCHMARK(BM_PrepareIpAddress);

// The part of a call that is the dial plan alone, compiled once.
void BM_ApplyCompiledPlan(benchmark::State &state)
{
    const DialPlan plan = DialPlan::compile(kDialPlan);
    const QString number = u"00493012345678"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(plan.apply(number));
}
BENCHMARK(BM_ApplyCompiledPlan);

void BM_CompilePlan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DialPlan::compile(kDialPlan));
}
BENCHMARK(BM_CompilePlan);

} // namespace
