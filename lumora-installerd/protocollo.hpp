#pragma once
// Every line that crosses the service socket.

#include <cstddef>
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

// Lines longer than this are parsed one at a time in the whole service.
inline constexpr std::size_t soglia_riga_lunga = 65'536;

// The request in the line's text, or the error the reply carries (without an id, since a line
// that is not a request has none). A NUL byte anywhere, a byte-order mark, or more than 10,000
// values outside the request's unknown keys make the text invalid.
Risultato<Richiesta> leggi_richiesta(std::string_view testo);

std::string risposta_ok(std::uint64_t id, const nlohmann::json& risultato);
std::string risposta_errore(std::optional<std::uint64_t> id, std::string_view codice,
                            const std::optional<std::string>& dettaglio);
// The event's line: the payload's keys (when it is an object) with `evento` set to the name.
std::string riga_evento(std::string_view nome, const nlohmann::json& carico);

// One reply line (without line feed) for one request line: its text, or its bytes as read, whose
// invalid UTF-8 counts as replaced by U+FFFD.
std::string smista(const std::shared_ptr<Stato>& stato, std::string_view testo);
// The same for a line the caller gives up: its memory goes back before the method runs.
std::string smista_riga(const std::shared_ptr<Stato>& stato, std::string testo);

}  // namespace lumora
