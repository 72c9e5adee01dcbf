// The theme scheme's lookup over arbitrary URI paths against a fixture theme that holds links
// pointing outside it: nothing but the theme's own files is ever served, and only with the
// status 200 and a known type.

#include <filesystem>
#include <string>

#include "comune.hpp"
#include "gestore_risorse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    static const lumora::tema::TemaCaricato tema = [] {
        lumora::tema::TemaCaricato t;
        t.cartella = std::filesystem::canonical(LUMORA_FUZZ_FIXTURE "/tema");
        return t;
    }();
    std::string_view percorso(reinterpret_cast<const char*>(dati), n);
    auto risposta = lumora::app::leggi_risorsa(tema, percorso);
    if (risposta.stato_http != 200 && risposta.stato_http != 404) fuzz::violazione("unexpected status");
    if (risposta.stato_http == 404 && !risposta.corpo.empty()) fuzz::violazione("404 with a body");
    if (risposta.corpo.find("SEGRETO-FUORI-TEMA") != std::string::npos) fuzz::violazione("file outside the theme served");

    // The whole URI as the shell hands it over goes the same way.
    webshell::RichiestaSchema richiesta{"GET", "lumora://tema" + std::string(percorso)};
    auto intera = lumora::app::gestore_risorse(tema, richiesta);
    if (intera.corpo.find("SEGRETO-FUORI-TEMA") != std::string::npos) fuzz::violazione("file outside the theme served");
    return 0;
}
