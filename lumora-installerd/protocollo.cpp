#include "protocollo.hpp"

#include <exception>
#include <vector>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "metodi/metodi.hpp"
#include "righe.hpp"
#include "stato.hpp"

namespace lumora {

using Json = nlohmann::json;

namespace {

// The rules nlohmann's own parser does not know, checked while the request is parsed: at most
// 127 levels of arrays and objects (which also keeps the writer far from its recursion limit),
// a top-level value that is an object or an array, and no key of the request given twice.
constexpr base::RegoleJson regole_richiesta{
    .profondita_massima = 127,
    .scalare_in_cima = false,
    .chiave_unica = [](std::size_t livello, std::string_view k) {
        return livello == 1 && (k == "id" || k == "metodo" || k == "parametri");
    }};

}  // namespace

Risultato<Richiesta> leggi_richiesta(std::string_view testo) {
    const auto non_valida = [] { return std::unexpected(ErroreMetodo::di("parametri", "json_non_valido")); };
    // Lossy, as the line reader is: the parser would refuse invalid UTF-8 outright.
    std::string sostituito = base::utf8_con_sostituzione(testo);
    testo = sostituito;
    // Only space, tab, carriage return and line feed may come before the value, whose first byte
    // opens an object or an array. nlohmann's parser would also skip a byte-order mark there.
    const auto inizio = testo.find_first_not_of(" \t\r\n");
    if (inizio == std::string_view::npos || (testo[inizio] != '{' && testo[inizio] != '['))
        return non_valida();
    auto albero = base::albero_json(testo, regole_richiesta);
    if (!albero) return non_valida();

    Json& valore = *albero;
    const Json* id = nullptr;
    const Json* metodo = nullptr;
    Json* parametri = nullptr;
    if (valore.is_object()) {
        auto trova = [&](const char* chiave) -> Json* {
            auto it = valore.find(chiave);
            return it == valore.end() ? nullptr : &*it;
        };
        id = trova("id");
        metodo = trova("metodo");
        parametri = trova("parametri");
        if (!id || !metodo) return non_valida();
    } else if (valore.is_array()) {
        if (valore.size() < 2 || valore.size() > 3) return non_valida();
        id = &valore[0];
        metodo = &valore[1];
        if (valore.size() == 3) parametri = &valore[2];
    } else {
        return non_valida();
    }
    // Only an unsigned integer: nlohmann gives negative numbers and numbers past 2^64-1 other kinds.
    if (!id->is_number_unsigned()) return non_valida();
    if (!metodo->is_string()) return non_valida();

    Richiesta richiesta;
    richiesta.id = id->get<std::uint64_t>();
    richiesta.metodo = metodo->get<std::string>();
    if (parametri) richiesta.parametri = std::move(*parametri);
    return richiesta;
}

std::string risposta_ok(std::uint64_t id, const Json& risultato) {
    Json riga = Json::object();
    riga["id"] = id;
    riga["risultato"] = risultato;
    return scrivi_json(riga);
}

std::string risposta_errore(std::optional<std::uint64_t> id, std::string_view codice,
                            const std::optional<std::string>& dettaglio) {
    Json errore = Json::object();
    errore["codice"] = std::string(codice);
    errore["messaggio"] = "errore-" + std::string(codice);
    if (dettaglio) errore["dettaglio"] = *dettaglio;
    Json riga = Json::object();
    riga["errore"] = std::move(errore);
    if (id) riga["id"] = *id;
    return scrivi_json(riga);
}

std::string riga_evento(std::string_view nome, const Json& carico) {
    Json riga = carico.is_object() ? carico : Json::object();
    riga["evento"] = std::string(nome);
    return scrivi_json(riga);
}

std::string smista(const std::shared_ptr<Stato>& stato, std::string_view testo) {
    if (testo.size() > limite_riga_richiesta) return risposta_errore(std::nullopt, "parametri", "riga_troppo_lunga");
    auto richiesta = leggi_richiesta(testo);
    if (!richiesta) return risposta_errore(std::nullopt, richiesta.error().codice, richiesta.error().dettaglio);
    const Richiesta& r = *richiesta;
    const metodi::Metodo* metodo = metodi::trova_metodo(r.metodo);
    if (!metodo) return risposta_errore(r.id, "parametri", "metodo_sconosciuto");
    if (!metodo->ammesso(stato->modalita)) return risposta_errore(r.id, "non_permesso", std::nullopt);

    Risultato<Json> esito = std::unexpected(ErroreMetodo::interno());
    // A handler's stray exception would end the reader thread and with it the whole service.
    try {
        esito = metodo->gestore(stato, r.parametri);
    } catch (const std::exception&) {
        esito = std::unexpected(ErroreMetodo::interno());
    }
    if (!esito) return risposta_errore(r.id, esito.error().codice, esito.error().dettaglio);
    try {
        return risposta_ok(r.id, *esito);
    } catch (const std::exception&) {
        return risposta_errore(r.id, "interno", std::nullopt);
    }
}

}  // namespace lumora
