// The service's request path over arbitrary bytes: every line `leggi_riga` cuts from the input
// goes to `smista`. Lines stay within the limit, are valid UTF-8 without a line feed, and every
// reply is one JSON object on one line. The limit bounds the bytes kept; replacement of invalid
// UTF-8 may make the text longer.

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "comune.hpp"
#include "esecutore.hpp"
#include "base/utf8.hpp"
#include "protocollo.hpp"
#include "righe.hpp"
#include "stato.hpp"

namespace {

// Nothing runs: every command fails to start, so no input reaches the machine.
class EsecutoreRifiuta final : public lumora::Esecutore {
public:
    lumora::RisultatoIO<lumora::Uscita> esegui(const std::vector<std::string>&,
                                               const std::optional<std::string>&) override {
        return std::unexpected(lumora::ErroreIO::di("fuzz"));
    }
};

std::shared_ptr<lumora::Stato> crea_stato(lumora::Modalita modalita) {
    const std::filesystem::path& radice = fuzz::cartella_temporanea();
    auto stato = std::make_shared<lumora::Stato>(
        modalita, radice, std::make_shared<EsecutoreRifiuta>(),
        lumora::Repo{"lumora", "https://repo.example/$arch", "https://repo.example/chiave.asc",
                     "0123456789ABCDEF0123456789ABCDEF01234567"});
    stato->attesa_pacman_init = std::chrono::milliseconds(0);
    stato->attesa_ora = std::chrono::milliseconds(0);
    stato->intervallo = std::chrono::milliseconds(1);
    return stato;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    static auto installer = crea_stato(lumora::Modalita::installer);
    static auto primo_avvio = crea_stato(lumora::Modalita::primo_avvio);
    if (n < 2) return 0;
    // The first byte picks the mode, the reader's buffer and the line limit, so that refills
    // and cuts fall everywhere; the rest is the peer's bytes.
    const auto& stato = dati[0] & 1 ? primo_avvio : installer;
    const std::size_t capacita = 1 + ((dati[0] >> 1) & 0x0F) * 17;
    const std::size_t limite = dati[0] & 0x20 ? 1 + dati[1] : lumora::limite_riga_richiesta;
    std::string_view ingresso(reinterpret_cast<const char*>(dati) + 2, n - 2);

    int fd = fuzz::descrittore_con(ingresso);
    lumora::LettoreBufferizzato lettore(fd, capacita);
    for (;;) {
        auto riga = lumora::leggi_riga(lettore, limite);
        if (!riga) fuzz::violazione("leggi_riga failed on a memory file");
        if (!*riga) break;
        const std::string& testo = (*riga)->testo;
        // Each byte kept may become the three bytes of U+FFFD, never more.
        if (testo.size() > 3 * limite) fuzz::violazione("line above the limit");
        if (testo.find('\n') != std::string::npos) fuzz::violazione("line feed inside a line");
        if (!base::utf8_valido(testo)) fuzz::violazione("line not valid UTF-8");
        if ((*riga)->troncata) continue;

        std::string risposta = lumora::smista(stato, testo);
        if (risposta.find('\n') != std::string::npos) fuzz::violazione("line feed inside a reply");
        auto valore = nlohmann::json::parse(risposta, nullptr, false);
        if (valore.is_discarded() || !valore.is_object()) fuzz::violazione("reply not a JSON object");
    }
    ::close(fd);
    return 0;
}
