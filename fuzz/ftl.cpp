// The Fluent parser and resolver over arbitrary text: parsing never fails, and every message
// and attribute it found formats (with a string and a number argument) to valid UTF-8, whatever
// references, cycles or selectors the text holds.

#include <string>
#include <vector>

#include <fluent/fluent.hpp>

#include "comune.hpp"

namespace {

bool utf8_valido(std::string_view testo) {
    std::size_t i = 0;
    while (i < testo.size()) {
        auto c = static_cast<unsigned char>(testo[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        if (i + n >= testo.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(testo[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    if (n < 1) return 0;
    // The first byte picks the locale (plural rules differ) and the isolation marks.
    static const char* const lingue[] = {"it", "en", "ar", "pl", "ja", "cy", "ru", "fr"};
    std::string_view testo(reinterpret_cast<const char*>(dati) + 1, n - 1);
    const bool testo_valido = utf8_valido(testo);

    fluent::Risorsa risorsa = fluent::analizza_risorsa(testo);
    std::vector<std::string> id;
    for (const auto& voce : risorsa.voci)
        if (auto* m = std::get_if<fluent::Messaggio>(&voce)) id.push_back(m->id);
    (void)risorsa.errori();

    auto lingua = fluent::analizza_id_lingua(lingue[dati[0] & 7]);
    if (!lingua) fuzz::violazione("built-in locale refused");
    fluent::Bundle bundle(*lingua, fluent::OpzioniBundle{.isolamento = (dati[0] & 8) != 0});
    (void)bundle.aggiungi_risorsa(std::move(risorsa));

    fluent::OpzioniNumero percentuale;
    percentuale.stile = fluent::OpzioniNumero::Stile::percentuale;
    fluent::Argomenti argomenti{{"nome", std::string("Ada")},
                                {"n", fluent::Numero{static_cast<double>(dati[0] >> 4), {}}},
                                {"quota", fluent::Numero{0.5, percentuale}}};
    for (const auto& chiave : id) {
        const fluent::Messaggio* m = bundle.messaggio(chiave);
        if (!m) fuzz::violazione("parsed message missing from its bundle");
        if (m->valore) {
            auto f = bundle.formatta(*m->valore, argomenti);
            if (testo_valido && !utf8_valido(f.testo)) fuzz::violazione("formatted text not UTF-8");
        }
        for (const auto& attributo : m->attributi) {
            auto f = bundle.formatta(attributo.valore, argomenti);
            if (testo_valido && !utf8_valido(f.testo)) fuzz::violazione("formatted attribute not UTF-8");
        }
    }
    return 0;
}
