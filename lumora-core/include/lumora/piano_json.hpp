#pragma once
// Reading the plan records from request parameters and writing them into replies. Every reader
// accepts the object form (unknown keys ignored, optional fields absent or null) and the array
// form (the field values in declared order); enumerations are their word or an object whose
// only key is the word with the value null. Anything else rejects the whole record.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/risultato.hpp"
#include "lumora/piano.hpp"

namespace lumora {

// Why a record could not be read. For diagnosis only: callers answer with their own codes and
// never send, log or show this text.
struct ErroreLettura {
    std::string testo;
    bool operator==(const ErroreLettura&) const = default;
};

template <typename T>
using Lettura = base::Risultato<T, ErroreLettura>;

Lettura<PianoInstallazione> piano_da_valore(const nlohmann::json& valore);
Lettura<Account> account_da_valore(const nlohmann::json& valore);
Lettura<Preferenze> preferenze_da_valore(const nlohmann::json& valore);
Lettura<Disco> disco_da_valore(const nlohmann::json& valore);
// A JSON array of disks; any other value, or one element that fails, fails the whole list.
Lettura<std::vector<Disco>> dischi_da_valore(const nlohmann::json& valore);

// The first disk whose percorso equals the path byte for byte, or nothing.
std::optional<Disco> disco_per_percorso(const std::vector<Disco>& dischi, std::string_view percorso);

// Words of the enumerations, as written on the wire.
std::string_view nome_esito(Esito e);
std::string_view nome_livello(Livello l);

nlohmann::json disco_in_valore(const Disco& disco);
nlohmann::json controllo_in_valore(const Controllo& controllo);
nlohmann::json esito_in_valore(Esito esito);
nlohmann::json livello_in_valore(Livello livello);
nlohmann::json dischi_in_valore(const std::vector<Disco>& dischi);
nlohmann::json controlli_in_valore(const std::vector<Controllo>& controlli);
nlohmann::json testi_in_valore(const std::vector<std::string>& testi);

}  // namespace lumora
