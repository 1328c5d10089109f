/*
 * Times the translator: parsing one built-in catalogue, then four kinds of t() call, namely a
 * plain key, a key with three interpolated values, a key given a count, and a key looked up in a
 * Portuguese translator. Each lookup benchmark builds its Translator before the loop, so only the
 * lookup itself is timed.
 */
#include <benchmark/benchmark.h>

#include "i18n/Catalogue.h"
#include "i18n/Catalogues.h"
#include "i18n/Translator.h"

using namespace novaro::i18n;

namespace {

// Parsing and flattening one built-in catalogue (done once per language per run).
void BM_LoadCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    Catalogue catalogue = Catalogue::builtIn(QStringLiteral("es"));
    benchmark::DoNotOptimize(catalogue.size());
  }
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMicrosecond);

void BM_PlainLookup(benchmark::State& state) {
  Translator translator(QStringLiteral("it"));
  const QString key = QStringLiteral("coachDesktop.sync.failures.discardConfirm");
  for (auto _ : state) benchmark::DoNotOptimize(translator.t(key));
}
BENCHMARK(BM_PlainLookup);

void BM_InterpolatedLookup(benchmark::State& state) {
  Translator translator(QStringLiteral("es"));
  const QString key = QStringLiteral("coachDesktop.notifications.client_completed_workout.body");
  const QVariantMap values{{QStringLiteral("clientName"), QStringLiteral("Ana")},
                           {QStringLiteral("routineName"), QStringLiteral("Push Pull Legs")},
                           {QStringLiteral("dayName"), QStringLiteral("Lunes")}};
  for (auto _ : state) benchmark::DoNotOptimize(translator.t(key, values));
}
BENCHMARK(BM_InterpolatedLookup);

void BM_PluralLookup(benchmark::State& state) {
  Translator translator(QStringLiteral("es"));
  const QString key = QStringLiteral("count.clients");
  int n = 0;
  for (auto _ : state) {
    // The count cycles through 0 to 4, so successive lookups pass different counts rather than one
    // cached value.
    benchmark::DoNotOptimize(translator.t(key, {{QStringLiteral("count"), n++ % 5}}));
  }
}
BENCHMARK(BM_PluralLookup);

void BM_EnglishFallbackLookup(benchmark::State& state) {
  Translator translator(QStringLiteral("pt"));
  const QString key = QStringLiteral("settings.theme.dark");
  for (auto _ : state) benchmark::DoNotOptimize(translator.t(key));
}
BENCHMARK(BM_EnglishFallbackLookup);

}  // namespace

BENCHMARK_MAIN();
