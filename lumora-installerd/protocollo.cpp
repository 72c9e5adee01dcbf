#include "protocollo.hpp"

#include <exception>
#include <vector>

#include "base/json.hpp"
#include "lumora/utf8.hpp"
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

std::expected<Richiesta, std::string> leggi_richiesta(std::string_view testo) {
    // Lossy, as the line reader is: the parser would refuse invalid UTF-8 outright.
    std::string sostituito = utf8_con_sostituzione(testo);
    testo = sostituito;
    // Only space, tab, carriage return and line feed may come before the value, whose first byte
    // opens an object or an array. nlohmann's parser would also skip a byte-order mark there.
    const auto inizio = testo.find_first_not_of(" \t\r\n");
    if (inizio == std::string_view::npos || (testo[inizio] != '{' && testo[inizio] != '['))
        return std::unexpected(std::string("json"));
    auto albero = base::albero_json(testo, regole_richiesta);
    if (!albero) return std::unexpected(std::string("json"));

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
        if (!id || !metodo) return std::unexpected(std::string("chiave_mancante"));
    } else if (valore.is_array()) {
        if (valore.size() < 2 || valore.size() > 3) return std::unexpected(std::string("elementi"));
        id = &valore[0];
        metodo = &valore[1];
        if (valore.size() == 3) parametri = &valore[2];
    } else {
        return std::unexpected(std::string("tipo"));
    }
    // Only an unsigned integer: nlohmann gives negative numbers and numbers past 2^64-1 other kinds.
    if (!id->is_number_unsigned()) return std::unexpected(std::string("id"));
    if (!metodo->is_string()) return std::unexpected(std::string("metodo"));

    Richiesta richiesta;
    richiesta.id = id->get<std::uint64_t>();
    richiesta.metodo = metodo->get<std::string>();
    if (parametri) richiesta.parametri = std::move(*parametri);
    return richiesta;
}

std::string scrivi_json(const Json& valore) {
    return valore.dump(-1, ' ', false, Json::error_handler_t::replace);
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

Risultato<Json> chiama_gestore(const std::shared_ptr<Stato>& stato, const Richiesta& r) {
    namespace m = metodi;
    Stato& s = *stato;
    const std::string& nome = r.metodo;
    if (nome == "info_sistema") return m::info_sistema(s);
    if (nome == "valida") return m::valida(s, r.parametri);
    if (nome == "valuta_password") return m::valuta_password(r.parametri);
    if (nome == "riavvia") return m::riavvia(s);
    if (nome == "reti") return m::reti(s);
    if (nome == "stato_rete") return m::stato_rete(s);
    if (nome == "connetti") return m::connetti(s, r.parametri);
    if (nome == "installa") return m::installa(stato, r.parametri);
    if (nome == "salva_log") return m::salva_log(s);
    if (nome == "crea_account") return m::crea_account(s, r.parametri);
    if (nome == "applica_preferenze") return m::applica_preferenze(s, r.parametri);
    if (nome == "concludi") return m::concludi(s);
    return std::unexpected(ErroreMetodo::interno());
}

Json versione(Stato& stato) {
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

}  // namespace

std::string smista(const std::shared_ptr<Stato>& stato, std::string_view testo) {
    if (testo.size() > limite_riga_richiesta) return risposta_errore(std::nullopt, "parametri", "riga_troppo_lunga");
    auto richiesta = leggi_richiesta(testo);
    if (!richiesta) return risposta_errore(std::nullopt, "parametri", "json_non_valido");
    const Richiesta& r = *richiesta;
    if (!permesso(Modalita::installer, r.metodo) && !permesso(Modalita::primo_avvio, r.metodo))
        return risposta_errore(r.id, "parametri", "metodo_sconosciuto");
    if (!permesso(stato->modalita, r.metodo)) return risposta_errore(r.id, "non_permesso", std::nullopt);
    if (r.metodo == "versione") return risposta_ok(r.id, versione(*stato));

    Risultato<Json> esito = std::unexpected(ErroreMetodo::interno());
    // A handler's stray exception would end the reader thread and with it the whole service.
    try {
        esito = chiama_gestore(stato, r);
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
