#include "lumora/repo.hpp"

#include <cstdio>
#include <exception>

#include <toml++/toml.h>

#include "base/utf8.hpp"

namespace lumora {

RisultatoIO<Repo> leggi_repo(std::string_view testo) {
    toml::table tabella;
    try {
        tabella = toml::parse(testo);
    } catch (const std::exception&) {  // toml::parse_error is one
        return std::unexpected(ErroreIO::di("toml_non_valido"));
    }
    Repo repo;
    struct Campo {
        const char* chiave;
        std::string Repo::*membro;
    };
    for (const Campo& campo : {Campo{"nome", &Repo::nome}, Campo{"server", &Repo::server},
                               Campo{"url_chiave", &Repo::url_chiave}, Campo{"impronta", &Repo::impronta}}) {
        const toml::node* nodo = tabella.get(campo.chiave);
        if (!nodo) return std::unexpected(ErroreIO::di("chiave_mancante"));
        const auto* stringa = nodo->as_string();
        if (!stringa) return std::unexpected(ErroreIO::di("tipo_non_valido"));
        repo.*campo.membro = stringa->get();
    }
    return repo;
}

namespace {

// A basic string with escapes. Literal and multi-line forms are avoided on purpose: a literal
// string cannot hold ''' and a multi-line one drops a leading line feed when read back.
void scrivi_stringa(std::string_view valore, std::string& testo) {
    testo += '"';
    for (unsigned char c : valore) {
        switch (c) {
            case '"': testo += "\\\""; break;
            case '\\': testo += "\\\\"; break;
            case '\b': testo += "\\b"; break;
            case '\t': testo += "\\t"; break;
            case '\n': testo += "\\n"; break;
            case '\f': testo += "\\f"; break;
            case '\r': testo += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04X", c);
                    testo += u;
                } else {
                    testo += static_cast<char>(c);
                }
        }
    }
    testo += '"';
}

}  // namespace

RisultatoIO<std::string> serializza_repo(const Repo& repo) {
    std::string testo;
    for (auto [chiave, valore] : {std::pair<const char*, const std::string*>{"nome", &repo.nome},
                                  {"server", &repo.server},
                                  {"url_chiave", &repo.url_chiave},
                                  {"impronta", &repo.impronta}}) {
        // A value that is not UTF-8 could never be read back by a TOML reader.
        if (!base::utf8_valido(*valore)) return std::unexpected(ErroreIO::di("utf8_non_valido"));
        testo += chiave;
        testo += " = ";
        scrivi_stringa(*valore, testo);
        testo += '\n';
    }
    return testo;
}

}  // namespace lumora
