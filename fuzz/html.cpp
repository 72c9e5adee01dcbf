// The theme pages' tag scanner over arbitrary text: it never fails, and every name and value it
// hands back is a piece of the input (names lower-cased).

#include <string>

#include "comune.hpp"
#include "lumora/template/html.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    std::string_view testo(reinterpret_cast<const char*>(dati), n);
    std::size_t totale = 0;
    for (const auto& elemento : lumora::tema::elementi_html(testo)) {
        for (char c : elemento.nome)
            if (c >= 'A' && c <= 'Z') fuzz::violazione("upper-case letter in a tag name");
        totale += elemento.nome.size();
        for (const auto& attributo : elemento.attributi) {
            for (char c : attributo.nome)
                if (c >= 'A' && c <= 'Z') fuzz::violazione("upper-case letter in an attribute name");
            if (testo.find(attributo.valore) == std::string_view::npos)
                fuzz::violazione("attribute value not taken from the text");
            totale += attributo.nome.size() + attributo.valore.size();
        }
    }
    if (totale > n) fuzz::violazione("more text handed back than given");
    return 0;
}
