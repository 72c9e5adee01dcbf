#include "base/parole.hpp"

namespace base {

std::vector<std::string_view> parole(std::string_view testo, std::string_view separatori) {
    std::vector<std::string_view> risultato;
    std::size_t i = 0;
    while (i < testo.size()) {
        i = testo.find_first_not_of(separatori, i);
        if (i == std::string_view::npos) break;
        auto fine = testo.find_first_of(separatori, i);
        if (fine == std::string_view::npos) fine = testo.size();
        risultato.push_back(testo.substr(i, fine - i));
        i = fine;
    }
    return risultato;
}

std::string_view rifila(std::string_view testo, std::string_view spazi) {
    const auto inizio = testo.find_first_not_of(spazi);
    if (inizio == std::string_view::npos) return {};
    return testo.substr(inizio, testo.find_last_not_of(spazi) - inizio + 1);
}

std::vector<std::string_view> righe(std::string_view testo, OpzioniRighe opzioni) {
    std::vector<std::string_view> fuori;
    while (!testo.empty()) {
        const auto fine = testo.find('\n');
        const bool a_capo = fine != std::string_view::npos;
        std::string_view riga = testo.substr(0, fine);
        testo = a_capo ? testo.substr(fine + 1) : std::string_view{};
        const bool togli = opzioni.ritorno == RitornoCarrello::a_fine_riga ||
                           (opzioni.ritorno == RitornoCarrello::prima_di_a_capo && a_capo);
        if (togli && riga.ends_with('\r')) riga.remove_suffix(1);
        if (riga.empty() && opzioni.vuote == RigheVuote::saltate) continue;
        fuori.push_back(riga);
    }
    return fuori;
}

}  // namespace base
