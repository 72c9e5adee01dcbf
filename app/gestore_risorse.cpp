#include "gestore_risorse.hpp"

#include <optional>

#include "base/utf8.hpp"
#include "lumora/template/file_tema.hpp"

namespace lumora::app {

namespace {

int cifra_esadecimale(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' not followed by two hex digits stays as it is; the resolver refuses it anyway.
std::string decodifica(std::string_view testo) {
    std::string uscita;
    uscita.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '%' && i + 2 < testo.size()) {
            int alta = cifra_esadecimale(testo[i + 1]), bassa = cifra_esadecimale(testo[i + 2]);
            if (alta >= 0 && bassa >= 0) {
                uscita.push_back(char(alta * 16 + bassa));
                i += 2;
                continue;
            }
        }
        uscita.push_back(testo[i]);
    }
    return uscita;
}

std::optional<std::string_view> tipo_risorsa(std::string_view relativo) {
    auto barra = relativo.rfind('/');
    auto nome = barra == std::string_view::npos ? relativo : relativo.substr(barra + 1);
    auto punto = nome.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return std::nullopt;
    auto estensione = nome.substr(punto + 1);
    static constexpr std::pair<std::string_view, std::string_view> tabella[] = {
        {"css", "text/css"},   {"png", "image/png"},     {"svg", "image/svg+xml"}, {"ftl", "text/plain"},
        {"woff2", "font/woff2"}, {"html", "text/html"}, {"webp", "image/webp"},
    };
    for (auto& [e, t] : tabella)
        if (e == estensione) return t;
    return std::nullopt;
}

}  // namespace

RispostaRisorsa non_trovato() { return {"text/plain", 404, {}}; }

RispostaRisorsa leggi_risorsa(const tema::TemaCaricato& tema, std::string_view percorso) {
    std::string decodificato = decodifica(percorso);
    if (!base::utf8_valido(decodificato)) return non_trovato();
    if (decodificato.empty() || decodificato.front() != '/') return non_trovato();
    std::string_view relativo = std::string_view(decodificato).substr(1);
    auto tipo = tipo_risorsa(relativo);
    if (!tipo) return non_trovato();
    // Resolution, checks and the read in one: the file is opened without following links or
    // blocking and read only as far as the theme's limit, whatever took its place since loading.
    auto corpo = tema::leggi_risorsa_tema(tema.cartella, relativo);
    if (!corpo) return non_trovato();
    return {std::string(*tipo), 200, std::move(*corpo)};
}

RispostaRisorsa risorsa_tema(const tema::TemaCaricato& tema, std::string_view schema, std::string_view autorita,
                             std::string_view percorso) {
    if (schema != "lumora" || autorita != "tema") return non_trovato();
    return leggi_risorsa(tema, percorso);
}

webshell::RispostaSchema gestore_risorse(const tema::TemaCaricato& tema, const webshell::RichiestaSchema& richiesta) {
    RispostaRisorsa risposta = non_trovato();
    if (richiesta.metodo == "GET") {
        std::string_view uri = richiesta.uri;
        auto due_punti = uri.find(':');
        if (due_punti != std::string_view::npos) {
            std::string_view schema = uri.substr(0, due_punti);
            std::string_view resto = uri.substr(due_punti + 1);
            std::string_view autorita;
            if (resto.substr(0, 2) == "//") {
                resto.remove_prefix(2);
                auto fine = resto.find_first_of("/?#");
                autorita = resto.substr(0, fine);
                resto = fine == std::string_view::npos ? std::string_view{} : resto.substr(fine);
            }
            std::string_view percorso = resto.substr(0, resto.find_first_of("?#"));
            if (percorso.empty()) percorso = "/";
            risposta = risorsa_tema(tema, schema, autorita, percorso);
        }
    }
    return {risposta.stato_http,
            {{"Content-Type", risposta.tipo},
             {"Access-Control-Allow-Origin", std::string(webshell::origine_app)},
             {"X-Content-Type-Options", "nosniff"}},
            std::move(risposta.corpo)};
}

}  // namespace lumora::app
