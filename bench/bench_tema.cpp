// The theme engine's start-up costs on the default theme: `valida_tema` of the whole theme, and
// the `testi` page command for one language (the bundles are built anew on every call, as the
// command does).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "lumora/template/traduzioni.hpp"
#include "lumora/template/valida.hpp"

namespace {

const std::filesystem::path cartella = LUMORA_TEMA_PREDEFINITO;

void valida_tema_predefinito(benchmark::State& stato) {
    for (auto _ : stato) {
        auto tema = lumora::tema::valida_tema(cartella);
        if (!tema) {
            stato.SkipWithError("the default theme does not validate");
            return;
        }
        benchmark::DoNotOptimize(tema);
    }
}
BENCHMARK(valida_tema_predefinito)->Unit(benchmark::kMicrosecond);

void testi_it(benchmark::State& stato) {
    auto tema = lumora::tema::valida_tema(cartella);
    if (!tema) {
        stato.SkipWithError("the default theme does not validate");
        return;
    }
    for (auto _ : stato) {
        auto traduzioni = lumora::tema::Traduzioni::carica(*tema, "it_IT");
        if (!traduzioni) {
            stato.SkipWithError("the Italian texts do not load");
            return;
        }
        auto testi = traduzioni->testi();
        benchmark::DoNotOptimize(testi);
    }
}
BENCHMARK(testi_it)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
