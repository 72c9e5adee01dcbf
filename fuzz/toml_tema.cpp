// The theme's TOML records over arbitrary text: the readers give the record or the reader's
// message, never throw, and the message is valid text to show in a log.

#include <string>

#include "comune.hpp"
#include "lumora/template/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    std::string_view testo(reinterpret_cast<const char*>(dati), n);
    auto manifesto = lumora::tema::leggi_manifesto(testo);
    auto passi = lumora::tema::leggi_file_passi(testo);
    if (manifesto && passi) fuzz::violazione("one text read as both files");
    if (manifesto && manifesto->lingue.size() > n) fuzz::violazione("more languages than bytes");
    if (passi && passi->installer.pagine.size() + passi->primo_avvio.pagine.size() > n)
        fuzz::violazione("more pages than bytes");
    return 0;
}
