#include <algorithm>
#include <thread>

#include "file.hpp"
#include "installazione/lavoro.hpp"
#include "lumora/archinstall.hpp"
#include "lumora/hardware.hpp"
#include "lumora/piano_json.hpp"
#include "lumora/valida.hpp"
#include "metodi.hpp"

namespace lumora::metodi {

namespace {

std::unexpected<ErroreMetodo> rifiuta(std::string dettaglio) {
    return std::unexpected(ErroreMetodo::di("parametri", std::move(dettaglio)));
}

bool tra_le_voci(const std::vector<std::string>& elenco, const std::string& voce) {
    return std::find(elenco.begin(), elenco.end(), voce) != elenco.end();
}

// Clears the mark of a checking installa on every way out of it; an accepted one has set
// `in_corso` by then, so riavvia never finds a moment with neither.
class FineControllo {
public:
    explicit FineControllo(Stato& stato) : stato_(stato) {}
    FineControllo(const FineControllo&) = delete;
    FineControllo& operator=(const FineControllo&) = delete;
    ~FineControllo() {
        std::lock_guard blocco(stato_.mutex_situazione);
        stato_.situazione.installa_in_controllo = false;
    }

private:
    Stato& stato_;
};

}  // namespace

Risultato<Json> installa(const std::shared_ptr<Stato>& stato, const Json& parametri) {
    // Only tried: a second installa never queues behind the first.
    std::unique_lock operazione(stato->operazione, std::try_to_lock);
    if (!operazione.owns_lock()) return std::unexpected(ErroreMetodo::di("occupato"));
    std::optional<StatoInstallazione> precedente;
    {
        std::lock_guard blocco(stato->mutex_situazione);
        precedente = stato->situazione.installazione;
        // A machine that is rebooting takes no installation either.
        if (precedente == StatoInstallazione::in_corso || stato->situazione.riavvio_accettato)
            return std::unexpected(ErroreMetodo::di("occupato"));
        stato->situazione.installa_in_controllo = true;
    }
    const FineControllo fine_controllo(*stato);

    auto letto = piano_da_valore(parametri);
    if (!letto) return rifiuta("piano_non_valido");
    PianoInstallazione piano = std::move(*letto);
    if (piano.profilo == Profilo::base) return rifiuta("profilo_non_disponibile");

    if (piano.hostname.empty()) {
        const auto byte = byte_casuali(2);
        if (!byte) return std::unexpected(ErroreMetodo::interno());
        piano.hostname = nome_host_casuale(static_cast<std::uint8_t>((*byte)[0]), static_cast<std::uint8_t>((*byte)[1]));
    }
    if (auto esito = verifica_hostname(piano.hostname); !esito) return rifiuta(esito.error());

    if (piano.cifratura) {
        if (!piano.password_cifratura) return rifiuta("password_corta");
        const std::string& password = *piano.password_cifratura;
        if (auto esito = verifica_password(password, password); !esito) return rifiuta(esito.error());
        if (password.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
            return rifiuta("password_non_valida");
    } else {
        // Never checked, so never used: it would otherwise reach the credentials and, as a
        // secret to filter, could blank out whole log copies.
        piano.password_cifratura.reset();
    }

    const auto info = TRY(leggi_info_sistema(*stato));
    const Macchina& macchina = info.macchina;
    if (!lingua_offerta(piano.lingua)) return rifiuta("lingua_non_valida");
    if (!tra_le_voci(info.tastiere, piano.tastiera)) return rifiuta("tastiera_non_valida");
    if (!tra_le_voci(info.fusi, piano.fuso)) return rifiuta("fuso_non_valido");
    auto disco = disco_per_percorso(macchina.dischi, piano.disco);
    if (!disco) return rifiuta("disco_non_trovato");

    // The same checks info_sistema reports, read from the inspection just made, so the rules
    // live in one place.
    if (controllo_blocca(macchina.controlli, "uefi")) return rifiuta("uefi_necessario");
    if (controllo_blocca(macchina.controlli, "ram")) return rifiuta("ram_insufficiente");
    const Hardware& hardware = macchina.hardware;

    {
        std::lock_guard blocco(stato->mutex_situazione);
        stato->situazione.installazione = StatoInstallazione::in_corso;
    }
    try {
        std::thread(lavoro_installazione, stato, std::move(piano), std::move(*disco), hardware, stato->eventi).detach();
    } catch (const std::system_error&) {
        // Without a job nothing would ever move the state on again.
        std::lock_guard blocco(stato->mutex_situazione);
        stato->situazione.installazione = precedente;
        return std::unexpected(ErroreMetodo::interno());
    }
    return Json::object();
}

}  // namespace lumora::metodi
