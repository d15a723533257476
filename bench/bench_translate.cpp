#include "app/translation.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

void TranslateWith(benchmark::State &state, const QString &text)
{
    if (!LoadLanguagePack()) {
        state.SkipWithError("the embedded language pack did not load");
        return;
    }
    for (auto _ : state) {
        QString translated = Translate(text);
        benchmark::DoNotOptimize(translated);
    }
    FreeLanguagePack();
}

// A short key of the pack.
void BM_TranslateHit(benchmark::State &state)
{
    TranslateWith(state, u"Call"_s);
}
BENCHMARK(BM_TranslateHit);

// One of the longest keys of the pack.
void BM_TranslateHitLong(benchmark::State &state)
{
    TranslateWith(state, u"You need to restart application for the changes to take effect."_s);
}
BENCHMARK(BM_TranslateHitLong);

// A text that the pack lacks: comes back as it is.
void BM_TranslateMiss(benchmark::State &state)
{
    TranslateWith(state, u"Registration failed"_s);
}
BENCHMARK(BM_TranslateMiss);

void BM_LoadLanguagePack(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadLanguagePack());
    FreeLanguagePack();
}
BENCHMARK(BM_LoadLanguagePack);

} // namespace
