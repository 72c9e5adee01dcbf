#pragma once
// Every line that crosses the service socket.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumora/errore.hpp"
#include "scrivi_json.hpp"

namespace lumora {

struct Stato;

struct Richiesta {
    std::uint64_t id = 0;
    std::string metodo;
    nlohmann::json parametri = nlohmann::json::object();
};

// The request in the line's text, or the error the reply carries (without an id, since a line
// that is not a request has none).
Risultato<Richiesta> leggi_richiesta(std::string_view testo);

std::string risposta_ok(std::uint64_t id, const nlohmann::json& risultato);
std::string risposta_errore(std::optional<std::uint64_t> id, std::string_view codice,
                            const std::optional<std::string>& dettaglio);
// The event's line: the payload's keys (when it is an object) with `evento` set to the name.
std::string riga_evento(std::string_view nome, const nlohmann::json& carico);

// One reply line (without line feed) for one request line.
std::string smista(const std::shared_ptr<Stato>& stato, std::string_view testo);

}  // namespace lumora
