#include "lumora/valida.hpp"

#include <array>

#include "base/utf8.hpp"
#include "lumora/database_account.hpp"
#include "zxcvbn/zxcvbn.hpp"

namespace lumora {

namespace {

constexpr std::array<std::string_view, 7> nomi_riservati{
    "bin", "root", "sddm", "prova", "daemon", "nobody", "lumora-primo-avvio"};

bool minuscola(char c) { return c >= 'a' && c <= 'z'; }
bool cifra(char c) { return c >= '0' && c <= '9'; }

// What a character becomes after lower-casing and folding the Italian accented vowels, kept
// only as far as it survives the later ASCII-only filter: every other character lower-cases
// to something outside ASCII, and so disappears anyway.
std::string_view piega(char32_t c, char& ascii) {
    if (c < 0x80) {
        ascii = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return {&ascii, 1};
    }
    switch (c) {
        case U'à': case U'À': return "a";
        case U'è': case U'È': case U'é': case U'É': return "e";
        case U'ì': case U'Ì': return "i";
        case U'ò': case U'Ò': return "o";
        case U'ù': case U'Ù': return "u";
        case 0x0130: return "i";  // İ lower-cases to i and a combining dot, which is dropped
        case 0x212A: return "k";  // the Kelvin sign lower-cases to k
        default: return {};
    }
}

}  // namespace

Verdetto verifica_hostname(std::string_view nome) {
    auto alnum = [](char c) { return minuscola(c) || cifra(c); };
    bool ok = !nome.empty() && nome.size() <= 63 && alnum(nome.front()) && alnum(nome.back());
    for (char c : nome) ok = ok && (alnum(c) || c == '-');
    if (!ok) return respinto("hostname_non_valido");
    return {};
}

Verdetto verifica_password(std::string_view password, std::string_view conferma) {
    std::size_t caratteri = 0;
    for (char c : password)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++caratteri;
    if (caratteri < 8) return respinto("password_corta");
    if (password != conferma) return respinto("password_diverse");
    return {};
}

Verdetto verifica_nome_utente(std::string_view nome, std::string_view database) {
    bool ok = !nome.empty() && nome.size() <= 32 && (minuscola(nome.front()) || nome.front() == '_');
    for (char c : nome) ok = ok && (minuscola(c) || cifra(c) || c == '_' || c == '-');
    if (!ok) return respinto("nome_utente_non_valido");
    for (auto riservato : nomi_riservati)
        if (nome == riservato) return respinto("nome_utente_riservato");
    if (nome_in_uso(database, nome)) return respinto("nome_utente_riservato");
    return {};
}

std::string suggerisci_nome_utente(std::string_view nome_completo) {
    std::string nome;
    std::size_t i = 0;
    bool iniziata = false;
    while (i < nome_completo.size()) {
        auto [c, n] = base::decodifica_utf8(nome_completo, i);
        i += n;
        if (base::spazio_unicode(c)) {
            if (iniziata) break;
            continue;
        }
        iniziata = true;
        char ascii = 0;
        for (char x : piega(c, ascii))
            if (minuscola(x) || cifra(x) || x == '_' || x == '-') nome.push_back(x);
    }
    auto inizio = nome.find_first_not_of("0123456789-");
    nome.erase(0, inizio == std::string::npos ? nome.size() : inizio);
    if (nome.size() > 32) nome.resize(32);
    if (nome.empty()) return "utente";
    return nome;
}

Livello forza_password(std::string_view password) {
    // The estimator's cost grows with the cube of the length, and the page asks on every
    // keystroke: only the first characters are rated. Past them a password is robusta anyway,
    // unless it only repeats itself, and then the repeats no longer change its level.
    const auto punti = zxcvbn::punti_codice(password, caratteri_valutati);
    switch (zxcvbn::valuta(punti).punteggio) {
        case 0:
        case 1: return Livello::debole;
        case 2: return Livello::media;
        default: return Livello::robusta;
    }
}

std::string database_senza_account_creato(std::string_view database, std::string_view nome) {
    const auto uid = uid_account(database, nome);
    if (!uid || *uid < primo_uid_ordinario) return std::string(database);
    std::string fuori;
    bool prima = true;
    for (auto riga : righe_database(database)) {
        if (nome_della_riga(riga) == nome) continue;
        if (!prima) fuori += '\n';
        fuori += riga;
        prima = false;
    }
    return fuori;
}

}  // namespace lumora
