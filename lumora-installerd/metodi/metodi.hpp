#pragma once
// The handlers of the service's methods, one file per family, and the table `smista` reads;
// handlers run on the connection's reader thread.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "installazione/macchina.hpp"
#include "lumora/modalita.hpp"
#include "stato.hpp"

namespace lumora::metodi {

using Json = nlohmann::json;

// versione.cpp
Risultato<Json> versione(Stato& stato);
// info_sistema.cpp
// What info_sistema reports, as a record: the machine and the lists a plan must choose from.
struct InfoSistema {
    Macchina macchina;
    std::vector<std::string> tastiere;  // localectl's X11 layouts
    std::vector<std::string> fusi;      // timedatectl's time zones
};
// Inspects the machine, then lists the layouts and the time zones, at every call.
Risultato<InfoSistema> leggi_info_sistema(Stato& stato);
// Whether the installed system can be set up in that language (its code, byte for byte).
bool lingua_offerta(std::string_view codice);
Risultato<Json> info_sistema(Stato& stato);
// valida.cpp
Risultato<Json> valida(Stato& stato, const Json& parametri);
Risultato<Json> valuta_password(const Json& parametri);
// rete.cpp
Risultato<Json> reti(Stato& stato);
Risultato<Json> stato_rete(Stato& stato);
Risultato<Json> connetti(Stato& stato, const Json& parametri);
// installa.cpp
Risultato<Json> installa(const std::shared_ptr<Stato>& stato, const Json& parametri);
// salva_log.cpp
Risultato<Json> salva_log(Stato& stato);
// primo_avvio.cpp (first boot) and riavvia
Risultato<Json> crea_account(Stato& stato, const Json& parametri);
Risultato<Json> applica_preferenze(Stato& stato, const Json& parametri);
Risultato<Json> concludi(Stato& stato);
Risultato<Json> riavvia(Stato& stato);

using Gestore = Risultato<Json> (*)(const std::shared_ptr<Stato>& stato, const Json& parametri);

// A method as lumora-core describes it (name, modes, the wizard's time-out) with the handler
// that `smista` calls.
struct Metodo {
    DescrizioneMetodo descrizione;
    Gestore gestore;

    std::string_view nome() const { return descrizione.nome; }
    bool ammesso(Modalita modalita) const { return descrizione.ammesso(modalita); }
};

// Every described method of the service with its handler, in the description's order.
extern const std::array<Metodo, metodi_servizio.size()> tabella_metodi;

// The method with exactly that name (byte for byte), or null.
const Metodo* trova_metodo(std::string_view nome);

}  // namespace lumora::metodi
