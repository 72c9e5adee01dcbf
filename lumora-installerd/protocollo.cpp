#include "protocollo.hpp"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include <malloc.h>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "metodi/metodi.hpp"
#include "righe.hpp"
#include "stato.hpp"

namespace lumora {

using Json = nlohmann::json;

namespace {

bool chiave_della_richiesta(std::size_t livello, std::string_view k) {
    return livello == 1 && (k == "id" || k == "metodo" || k == "parametri");
}
bool altra_chiave_in_cima(std::size_t livello, std::string_view k) {
    return livello == 1 && !chiave_della_richiesta(livello, k);
}

// The rules nlohmann's own parser does not know, checked while the request is parsed: at most
// 127 levels of arrays and objects (which also keeps the writer far from its recursion limit),
// a top-level value that is an object or an array, no key of the request given twice, and no
// byte-order mark before it. The request's other keys are checked and skipped without being
// built. A tree costs tens of bytes per value, so a line of 1 MiB could cost some 30 MB as a
// tree: no request needs more than a few hundred values, and 10,000 keep any tree near the
// size of its line.
constexpr base::RegoleJson regole_richiesta{
    .profondita_massima = 127,
    .scalare_in_cima = false,
    .chiave_unica = chiave_della_richiesta,
    .scarta = altra_chiave_in_cima,
    .valori_massimi = 10'000,
    .bom_ammesso = false};

// Parsing a long line holds its text, nlohmann's copy of its longest token and the tree at once,
// some three times the line: one at a time, so that 32 connections sending long lines together
// cost the service their lines and one parse, not 32 parses.
std::mutex mutex_righe_lunghe;

}  // namespace

Risultato<Richiesta> leggi_richiesta(std::string_view testo) {
    const auto non_valida = [] { return std::unexpected(ErroreMetodo::di("parametri", "json_non_valido")); };
    // Lossy, as the line reader is: the parser would refuse invalid UTF-8 outright. The line
    // reader's text is valid already and is not copied.
    std::string sostituito;
    if (!base::utf8_valido(testo)) {
        sostituito = base::utf8_con_sostituzione(testo);
        testo = sostituito;
    }
    auto albero = [&] {
        if (testo.size() <= soglia_riga_lunga) return base::albero_json(testo, regole_richiesta);
        std::lock_guard blocco(mutex_righe_lunghe);
        return base::albero_json(testo, regole_richiesta);
    }();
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

namespace {

// The request a line makes, or the reply line that refuses it.
base::Risultato<Richiesta, std::string> richiesta_della_riga(std::string_view testo) {
    // Weighed before any replacement is built: a line of invalid bytes is three times as long
    // once replaced, and over the limit it is refused whatever it holds.
    if (testo.size() > limite_riga_richiesta || base::lunghezza_con_sostituzione(testo) > limite_riga_richiesta)
        return std::unexpected(risposta_errore(std::nullopt, "parametri", "riga_troppo_lunga"));
    auto richiesta = leggi_richiesta(testo);
    if (!richiesta)
        return std::unexpected(risposta_errore(std::nullopt, richiesta.error().codice, richiesta.error().dettaglio));
    return std::move(*richiesta);
}

std::string esegui_richiesta(const std::shared_ptr<Stato>& stato, const Richiesta& r) {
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

}  // namespace

std::string smista(const std::shared_ptr<Stato>& stato, std::string_view testo) {
    auto richiesta = richiesta_della_riga(testo);
    if (!richiesta) return std::move(richiesta.error());
    return esegui_richiesta(stato, *richiesta);
}

std::string smista_riga(const std::shared_ptr<Stato>& stato, std::string testo) {
    auto richiesta = richiesta_della_riga(testo);
    // The line is done with once the request is built: a method that takes long (an lsblk that
    // hangs, nmcli's 90 s) keeps only the request, not the line beside it. A long line is
    // mapped on its own only when its thread's arena has no room; after an earlier long request
    // the arena has, and freeing the line there would keep its pages, so they go back now.
    const bool lunga = testo.size() > soglia_riga_lunga;
    std::string().swap(testo);
    if (lunga) ::malloc_trim(0);
    if (!richiesta) return std::move(richiesta.error());
    return esegui_richiesta(stato, *richiesta);
}

}  // namespace lumora
