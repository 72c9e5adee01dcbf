// How often the service's password level agrees with the reference implementation's, on a
// corpus of about 3,000 passwords of the kinds people type (Italian words with and without
// accents, names and years, dates, keyboard walks, repeats, sequences, l33t, short and long
// random strings, passphrases, emoji). The reference is Debian's python3-zxcvbn, asked now;
// its score is folded into levels the way the service folds its own (0-1, 2, 3-4).
// Not a test: it prints what it measured, overall and by kind of password.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "lumora/valida.hpp"
#include "zxcvbn/zxcvbn.hpp"

namespace {

lumora::Livello livello(int punteggio) {
    return punteggio <= 1 ? lumora::Livello::debole : punteggio == 2 ? lumora::Livello::media : lumora::Livello::robusta;
}

struct Conto {
    std::size_t uguali = 0, tutte = 0, piu_forte = 0;
};

}  // namespace

int main() {
    const auto passwords = zxcvbn::prova::corpus(250);
    std::vector<std::string> testi;
    for (const auto& p : passwords) testi.push_back(p.testo);
    const auto risposte = zxcvbn::prova::chiedi_al_riferimento(testi, LUMORA_PYTHON3, 600);
    if (!risposte) {
        std::fprintf(stderr, "accordo_password: the reference (%s with python3-zxcvbn) did not answer\n", LUMORA_PYTHON3);
        return 1;
    }
    std::map<std::string, Conto> gruppi;
    Conto totale;
    std::size_t punteggi_uguali = 0;
    for (std::size_t k = 0; k < passwords.size(); ++k) {
        const auto nostro = lumora::forza_password(passwords[k].testo);
        const auto suo = livello((*risposte)[k].punteggio);
        punteggi_uguali += zxcvbn::valuta(std::string_view(passwords[k].testo)).punteggio == (*risposte)[k].punteggio;
        for (Conto* c : {&gruppi[passwords[k].gruppo], &totale}) {
            ++c->tutte;
            c->uguali += nostro == suo;
            c->piu_forte += static_cast<int>(nostro) > static_cast<int>(suo);
        }
    }
    auto riga = [](const std::string& nome, const Conto& c) {
        std::printf("password level agreement with the reference, %s (%zu passwords, %zu rated stronger)\t%.1f\t%%\n",
                    nome.c_str(), c.tutte, c.piu_forte, 100.0 * static_cast<double>(c.uguali) / static_cast<double>(c.tutte));
    };
    riga("all", totale);
    std::printf("password score (0-4) agreement with the reference, all (%zu passwords)\t%.1f\t%%\n", totale.tutte,
                100.0 * static_cast<double>(punteggi_uguali) / static_cast<double>(totale.tutte));
    for (const auto& [nome, conto] : gruppi) riga(nome, conto);
}
