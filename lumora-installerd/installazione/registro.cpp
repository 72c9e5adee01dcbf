#include "installazione/registro.hpp"

#include <cstdint>
#include <deque>
#include <functional>

#include <nlohmann/json.hpp>

#include "installazione/avanzamento.hpp"
#include "esecutore.hpp"
#include "file.hpp"
#include "scrivi_json.hpp"
#include "righe.hpp"
#include "base/parole.hpp"
#include "base/utf8.hpp"
#include "stato.hpp"

namespace lumora {

const std::vector<std::string> argomenti_giornale = {"journalctl", "-u", "lumora-installerd@installer", "-o",
                                                     "cat", "--no-pager"};

namespace {

// The secret as it stands between the quotation marks of a JSON string.
std::string forma_json(const std::string& segreto) {
    const std::string testo = scrivi_json(nlohmann::json(segreto));
    return testo.substr(1, testo.size() - 2);
}

// The secret as Python's json writer puts it between quotation marks by default (archinstall
// logs through it): every character outside printable ASCII as \uXXXX in lower-case hex,
// astral characters as a surrogate pair.
std::string forma_json_ascii(const std::string& segreto) {
    std::string fuori;
    auto unita = [&](std::uint16_t u) {
        static constexpr char esa[] = "0123456789abcdef";
        fuori += "\\u";
        for (int spostamento = 12; spostamento >= 0; spostamento -= 4) fuori += esa[(u >> spostamento) & 0xF];
    };
    // Ill-formed bytes read as U+FFFD, as the log's own text has them.
    for (std::size_t i = 0; i < segreto.size();) {
        const auto [carattere, lunghezza] = base::decodifica_utf8(segreto, i);
        std::uint32_t punto = carattere;
        i += lunghezza;
        switch (punto) {
            case '"': fuori += "\\\""; continue;
            case '\\': fuori += "\\\\"; continue;
            case '\b': fuori += "\\b"; continue;
            case '\f': fuori += "\\f"; continue;
            case '\n': fuori += "\\n"; continue;
            case '\r': fuori += "\\r"; continue;
            case '\t': fuori += "\\t"; continue;
            default: break;
        }
        if (punto >= 0x20 && punto < 0x7F) {
            fuori += static_cast<char>(punto);
        } else if (punto >= 0x10000) {
            punto -= 0x10000;
            unita(static_cast<std::uint16_t>(0xD800 + (punto >> 10)));
            unita(static_cast<std::uint16_t>(0xDC00 + (punto & 0x3FF)));
        } else {
            unita(static_cast<std::uint16_t>(punto));
        }
    }
    return fuori;
}

// Every form a secret may take in a line, worked out once for a whole text rather than
// again for each of its lines.
class FiltroSegreti {
public:
    explicit FiltroSegreti(const std::vector<std::string>& segreti) {
        for (const auto& segreto : segreti) {
            if (segreto.empty()) continue;
            forme_.push_back(segreto);
            forme_.push_back(forma_json(segreto));
            forme_.push_back(forma_json_ascii(segreto));
        }
    }

    bool trattiene(std::string_view riga) const {
        for (const auto& forma : forme_)
            if (riga.find(forma) != std::string_view::npos) return true;
        for (std::string_view parola : {"root_enc_password", "encryption_password", "$6$"})
            if (riga.find(parola) != std::string_view::npos) return true;
        return false;
    }

private:
    std::vector<std::string> forme_;
};

// Calls `visita` for each line of the installer log that may be copied.
void righe_conservate(const std::filesystem::path& radice, const std::vector<std::string>& segreti,
                      const std::function<void(std::string&&)>& visita) {
    auto file = apri_file(radice, registro_archinstall);
    if (!file) return;
    const FiltroSegreti filtro(segreti);
    LettoreBufferizzato lettore(file->get(), 8192);
    while (true) {
        auto riga = leggi_riga(lettore, limite_riga_log);
        if (!riga || !*riga) return;  // a read error keeps what was read
        if ((*riga)->troncata || filtro.trattiene((*riga)->testo)) continue;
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
    return FiltroSegreti(segreti).trattiene(riga);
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
    const FiltroSegreti filtro(segreti);
    std::string uscita;
    bool prima = true;
    for (auto riga : base::righe(testo)) {
        if (filtro.trattiene(riga)) continue;
        if (!prima) uscita += '\n';
        uscita += riga;
        prima = false;
    }
    return uscita;
}

Risultato<void> scrivi_copie_registri(Stato& stato, const std::filesystem::path& cartella,
                                      const std::vector<std::string>& segreti, SenzaConfigurazione senza) {
    if (!scrivi_file_privato(stato.radice, cartella / "install.log", leggi_registro(stato.radice, segreti)))
        return std::unexpected(ErroreMetodo::interno());
    auto configurazione = leggi_file(stato.radice, "run/lumora/cfg.json");
    if (!configurazione && senza == SenzaConfigurazione::errore) return std::unexpected(ErroreMetodo::interno());
    if (!scrivi_file_privato(stato.radice, cartella / "cfg.json", configurazione ? *configurazione : std::string{}))
        return std::unexpected(ErroreMetodo::interno());
    const std::string giornale = TRY(esegui_comando_ok(stato, argomenti_giornale));
    if (!scrivi_file_privato(stato.radice, cartella / "demone.log", filtra_righe(giornale, segreti)))
        return std::unexpected(ErroreMetodo::interno());
    return {};
}

Risultato<nlohmann::json> copia_registri(Stato& stato, const std::string& punto) {
    std::vector<std::string> segreti;
    {
        std::lock_guard blocco(stato.mutex_segreti);
        segreti = stato.segreti_installazione;
    }
    TRY(scrivi_copie_registri(stato, cartella_supporto, segreti, SenzaConfigurazione::copia_vuota));
    return nlohmann::json{{"percorso", punto}};
}

}  // namespace lumora
