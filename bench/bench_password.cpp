// The cost of rating a password, which the page asks for on every keystroke: 64 characters of
// several kinds, and hostile inputs of 64 KiB, which the service rates only by their first
// characters. The estimator alone on longer inputs shows what that bound saves.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "lumora/valida.hpp"
#include "zxcvbn/zxcvbn.hpp"

namespace {

// `lunghezza` characters drawn from `alfabeto` by a fixed sequence.
std::string da_alfabeto(std::string_view alfabeto, std::size_t lunghezza) {
    std::string fuori;
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < lunghezza; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        fuori += alfabeto[x % alfabeto.size()];
    }
    return fuori;
}

const std::string stampabili = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ";
// Every symbol that stands for a letter: the most readings, the most words to try.
const std::string simboli_l33t = "4@8({[<3691!|70$5+%2";

void livello(benchmark::State& stato, const std::string& password) {
    for (auto _ : stato) benchmark::DoNotOptimize(lumora::forza_password(password));
}

void stima(benchmark::State& stato, std::string_view alfabeto) {
    const std::string password = da_alfabeto(alfabeto, static_cast<std::size_t>(stato.range(0)));
    for (auto _ : stato) benchmark::DoNotOptimize(zxcvbn::valuta(std::string_view(password)));
}

const std::string frase = "la vita è bella come il mare d'estate e la luna sopra Napoli 2024";

BENCHMARK_CAPTURE(livello, 64 random printable characters, da_alfabeto(stampabili, 64))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(livello, 64 l33t symbols, da_alfabeto(simboli_l33t, 64))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(livello, 64-character Italian passphrase, frase.substr(0, 65))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(livello, 64 KiB random printable characters, da_alfabeto(stampabili, 64 * 1024))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(livello, 64 KiB l33t symbols, da_alfabeto(simboli_l33t, 64 * 1024))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(livello, 64 KiB of one letter, std::string(64 * 1024, 'a'))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(livello, 64 KiB of ab, da_alfabeto("ab", 64 * 1024))->Unit(benchmark::kMicrosecond);
// The estimator without the bound: the cost of each doubling.
BENCHMARK_CAPTURE(stima, l33t symbols, simboli_l33t)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(stima, ab, "ab")->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
