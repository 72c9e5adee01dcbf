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

// The modes a method exists in.
enum class Modi : unsigned char { installer = 1, primo_avvio = 2, entrambi = 3 };

using Gestore = Risultato<Json> (*)(const std::shared_ptr<Stato>& stato, const Json& parametri);

struct Metodo {
    std::string_view nome;
    Modi modi;
    Gestore gestore;

    bool ammesso(Modalita modalita) const {
        const auto bit = modalita == Modalita::installer ? Modi::installer : Modi::primo_avvio;
        return (static_cast<unsigned>(modi) & static_cast<unsigned>(bit)) != 0;
    }
};

// Every method of the service, in the order of lumora-core's permission table.
extern const std::array<Metodo, 13> tabella_metodi;

// The method with exactly that name (byte for byte), or null.
const Metodo* trova_metodo(std::string_view nome);

}  // namespace lumora::metodi
