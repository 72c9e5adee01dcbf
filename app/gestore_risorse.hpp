#pragma once
// The `lumora` URI scheme: lumora://tema/<path> serves the theme's files, read-only, through
// the theme engine's safe resolver; everything else is one empty 404 answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "lumora/template/tema_caricato.hpp"
#include "webshell/webshell.hpp"

namespace lumora::app {

struct RispostaRisorsa {
    std::string tipo;
    std::uint16_t stato_http = 404;
    std::string corpo;
    bool operator==(const RispostaRisorsa&) const = default;
};

RispostaRisorsa non_trovato();

// Only scheme `lumora` with the authority exactly `tema`.
RispostaRisorsa risorsa_tema(const tema::TemaCaricato& tema, std::string_view schema, std::string_view autorita,
                             std::string_view percorso);
// The URI path (percent-encoded, beginning with "/") looked up inside the theme.
RispostaRisorsa leggi_risorsa(const tema::TemaCaricato& tema, std::string_view percorso);

// The shell's handler: any method but GET gets 404.
webshell::RispostaSchema gestore_risorse(const tema::TemaCaricato& tema, const webshell::RichiestaSchema& richiesta);

}  // namespace lumora::app
