#include <mutex>
#include <optional>

#include "metodi/metodi.hpp"

namespace lumora::metodi {

Risultato<Json> versione(Stato& stato) {
    std::optional<StatoInstallazione> installazione;
    {
        std::lock_guard blocco(stato.mutex_situazione);
        installazione = stato.situazione.installazione;
    }
    Json risultato = Json::object();
    risultato["api"] = 1;
    risultato["installazione"] =
        installazione ? Json(std::string(nome_stato_installazione(*installazione))) : Json(nullptr);
    risultato["modalita"] = std::string(nome_modalita(stato.modalita));
    return risultato;
}

}  // namespace lumora::metodi
