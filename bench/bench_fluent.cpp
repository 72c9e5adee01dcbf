// Our Fluent library formatting numbers: every message of fluent_numeri.ftl with each of a few
// numbers, in Italian, on one bundle built beforehand. One iteration formats one message, so the
// time per iteration is the time per message; fluent_numeri.mjs measures the JavaScript library
// on the same messages and numbers.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fluent/fluent.hpp"

namespace {

// The same numbers as fluent_numeri.mjs.
constexpr double NUMERI[] = {1, 7, 0.5, 1234.5, 1000000};

void formatta_numeri(benchmark::State& stato) {
    std::ifstream file(LUMORA_FLUENT_NUMERI);
    std::stringstream testo;
    testo << file.rdbuf();
    fluent::Risorsa risorsa = fluent::analizza_risorsa(testo.str());
    fluent::Bundle bundle(*fluent::analizza_id_lingua("it"), fluent::OpzioniBundle{.isolamento = false});
    if (!file || !risorsa.errori().empty() || !bundle.aggiungi_risorsa(risorsa).empty()) {
        stato.SkipWithError("fluent_numeri.ftl does not load");
        return;
    }
    std::vector<const fluent::Pattern*> messaggi;
    for (const auto& voce : risorsa.voci)
        if (const auto* m = std::get_if<fluent::Messaggio>(&voce))
            messaggi.push_back(&*bundle.messaggio(m->id)->valore);
    std::vector<std::pair<const fluent::Pattern*, fluent::Argomenti>> casi;
    for (const auto* m : messaggi)
        for (double n : NUMERI) casi.emplace_back(m, fluent::Argomenti{{"n", fluent::Numero{n, {}}}});
    std::size_t i = 0;
    for (auto _ : stato) {
        const auto& [pattern, argomenti] = casi[i];
        i = (i + 1) % casi.size();
        fluent::Formattato f = bundle.formatta(*pattern, argomenti);
        if (!f.errori.empty()) {
            stato.SkipWithError("a message did not format");
            return;
        }
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(formatta_numeri)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
