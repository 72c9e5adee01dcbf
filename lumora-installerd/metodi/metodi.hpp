#pragma once
// The handlers of the service's methods, one file per family; `smista` calls them on the
// connection's reader thread.

#include <memory>

#include <nlohmann/json.hpp>

#include "../stato.hpp"

namespace lumora {
struct Macchina;  // ../macchina.hpp
}

namespace lumora::metodi {

using Json = nlohmann::json;

// sistema.cpp
Risultato<Json> info_sistema(Stato& stato);
// The same answer for a machine already inspected.
Risultato<Json> info_sistema(Stato& stato, const Macchina& macchina);
// valida.cpp
Risultato<Json> valida(Stato& stato, const Json& parametri);
Risultato<Json> valuta_password(const Json& parametri);
// rete.cpp
Risultato<Json> reti(Stato& stato);
Risultato<Json> stato_rete(Stato& stato);
Risultato<Json> connetti(Stato& stato, const Json& parametri);
// installa.cpp
Risultato<Json> installa(const std::shared_ptr<Stato>& stato, const Json& parametri);
// registro.cpp
Risultato<Json> salva_log(Stato& stato);
// avvio.cpp (first boot) and riavvia
Risultato<Json> crea_account(Stato& stato, const Json& parametri);
Risultato<Json> applica_preferenze(Stato& stato, const Json& parametri);
Risultato<Json> concludi(Stato& stato);
Risultato<Json> riavvia(Stato& stato);

}  // namespace lumora::metodi
