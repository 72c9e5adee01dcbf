// The request parser over arbitrary text: it answers a request or an error, never throws, and
// what it accepts can be written back by the service's one JSON writer.

#include <string>

#include <nlohmann/json.hpp>

#include "comune.hpp"
#include "protocollo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    std::string_view testo(reinterpret_cast<const char*>(dati), n);
    auto richiesta = lumora::leggi_richiesta(testo);
    if (!richiesta) return 0;
    std::string riga = lumora::risposta_ok(richiesta->id, richiesta->parametri);
    if (riga.find('\n') != std::string::npos) fuzz::violazione("line feed inside a reply");
    if (nlohmann::json::parse(riga, nullptr, false).is_discarded()) fuzz::violazione("reply not JSON");
    lumora::riga_evento(richiesta->metodo, richiesta->parametri);
    return 0;
}
