#include "registro.hpp"

#include <deque>
#include <functional>

#include <nlohmann/json.hpp>

#include "avanzamento.hpp"
#include "file.hpp"
#include "righe.hpp"

namespace lumora {

namespace {

// The secret as it stands between the quotation marks of a JSON string.
std::string forma_json(const std::string& segreto) {
    const std::string testo =
        nlohmann::json(segreto).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return testo.substr(1, testo.size() - 2);
}

// Calls `visita` for each line of the installer log that may be copied.
void righe_conservate(const std::filesystem::path& radice, const std::vector<std::string>& segreti,
                      const std::function<void(std::string&&)>& visita) {
    auto file = apri_file(radice, registro_archinstall);
    if (!file) return;
    LettoreBufferizzato lettore(file->get(), 8192);
    while (true) {
        auto riga = leggi_riga(lettore, limite_riga_log);
        if (!riga || !*riga) return;  // a read error keeps what was read
        if ((*riga)->troncata || contiene_segreto((*riga)->testo, segreti)) continue;
        visita(std::move((*riga)->testo));
    }
}

// Cuts a text to at most `limite` bytes without splitting a UTF-8 sequence.
void taglia_utf8(std::string& testo, std::size_t limite) {
    if (testo.size() <= limite) return;
    std::size_t fine = limite;
    while (fine > 0 && (static_cast<unsigned char>(testo[fine]) & 0xC0) == 0x80) --fine;
    testo.resize(fine);
}

}  // namespace

bool contiene_segreto(std::string_view riga, const std::vector<std::string>& segreti) {
    for (const auto& segreto : segreti) {
        if (segreto.empty()) continue;
        if (riga.find(segreto) != std::string_view::npos) return true;
        if (riga.find(forma_json(segreto)) != std::string_view::npos) return true;
    }
    for (std::string_view parola : {"root_enc_password", "encryption_password", "$6$"})
        if (riga.find(parola) != std::string_view::npos) return true;
    return false;
}

std::string leggi_registro(const std::filesystem::path& radice, const std::vector<std::string>& segreti) {
    std::string testo;
    righe_conservate(radice, segreti, [&](std::string&& riga) {
        testo += riga;
        testo += '\n';
    });
    return testo;
}

std::vector<std::string> coda_registro(const std::filesystem::path& radice, const std::vector<std::string>& segreti) {
    std::deque<std::string> finestra;
    std::size_t byte = 0;
    righe_conservate(radice, segreti, [&](std::string&& riga) {
        taglia_utf8(riga, limite_riga_coda);
        byte += riga.size();
        finestra.push_back(std::move(riga));
        while (finestra.size() > righe_coda || byte > limite_byte_coda) {
            byte -= finestra.front().size();
            finestra.pop_front();
        }
    });
    return {std::make_move_iterator(finestra.begin()), std::make_move_iterator(finestra.end())};
}

std::string filtra_righe(std::string_view testo, const std::vector<std::string>& segreti) {
    std::string uscita;
    bool prima = true;
    std::size_t inizio = 0;
    while (inizio <= testo.size()) {
        auto fine = testo.find('\n', inizio);
        const bool ultima = fine == std::string_view::npos;
        if (ultima) fine = testo.size();
        std::string_view riga = testo.substr(inizio, fine - inizio);
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
        // A text that ends with a line feed has no further line after it.
        if (ultima && riga.empty() && inizio > 0) break;
        if (!contiene_segreto(riga, segreti)) {
            if (!prima) uscita += '\n';
            uscita += riga;
            prima = false;
        }
        if (ultima) break;
        inizio = fine + 1;
    }
    return uscita;
}

}  // namespace lumora
