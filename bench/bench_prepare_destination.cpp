#include "sip/destination.h"
#include "sip/dial_plan.h"

#include "bench/dial_plan_fixture.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

using BenchFixture::FixedEngine;
using BenchFixture::kDialPlan;

void PrepareOne(benchmark::State &state, const QString &dialed)
{
    const AppSettings settings = BenchFixture::Settings(u"0"_s);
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
