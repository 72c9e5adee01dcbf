#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "cartella_temporanea.hpp"
#include "lumora/valida.hpp"
#include "zxcvbn/zxcvbn.hpp"

using namespace lumora;

namespace {

// The code of a refusal; nothing when the value passes.
std::optional<std::string> codice(const lumora::Verdetto& verdetto) {
    if (verdetto) return std::nullopt;
    return verdetto.error();
}


using Codice = std::optional<std::string>;
const Codice passa = std::nullopt;

std::string database_di_prova() { return prova::leggi(LUMORA_CORE_FIXTURE "/valida/passwd"); }

TEST(Valida, NomiHost) {
    struct Caso {
        std::string nome;
        Codice atteso;
    };
    const Caso casi[] = {
        {"a", passa},
        {"casa-01", passa},
        {"7nani", passa},
        {std::string(63, 'x'), passa},
        {std::string(64, 'x'), "hostname_non_valido"},
        {"", "hostname_non_valido"},
        {"casa-", "hostname_non_valido"},
        {"-casa", "hostname_non_valido"},
        {"Casa", "hostname_non_valido"},
        {"casa.locale", "hostname_non_valido"},
        {"casa_mia", "hostname_non_valido"},
        {"caf\xC3\xA8", "hostname_non_valido"},
    };
    for (const auto& caso : casi) EXPECT_EQ(codice(verifica_hostname(caso.nome)), caso.atteso) << caso.nome;
}

TEST(Valida, PasswordLunghezzaPrimaDellaConferma) {
    struct Caso {
        std::string password, conferma;
        Codice atteso;
    };
    const std::string accentate = "\xC3\xA0\xC3\xA8\xC3\xA9\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8";  // 8 characters, 16 bytes
    const Caso casi[] = {
        {"1234567", "diversa", "password_corta"},
        {"\xC3\xA0\xC3\xA8\xC3\xA9\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0", "\xC3\xA0\xC3\xA8\xC3\xA9\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0",
         "password_corta"},  // 14 bytes but 7 characters
        {accentate, accentate, passa},
        {"12345678", "12345678", passa},
        {"12345678", "12345679", "password_diverse"},
        {"12345678", "", "password_diverse"},
    };
    for (const auto& caso : casi) EXPECT_EQ(codice(verifica_password(caso.password, caso.conferma)), caso.atteso) << caso.password;
}

TEST(Valida, NomiUtenteControLeRegoleEIlDatabase) {
    const std::string database = database_di_prova();
    struct Caso {
        std::string nome;
        Codice atteso;
    };
    const Caso casi[] = {
        {"_a", passa},
        {"mario", passa},
        {"mario-rossi_2", passa},
        {std::string(32, 'm'), passa},
        {std::string(33, 'm'), "nome_utente_non_valido"},
        {"", "nome_utente_non_valido"},
        {"1mario", "nome_utente_non_valido"},
        {"-mario", "nome_utente_non_valido"},
        {"Mario", "nome_utente_non_valido"},
        {"mario.rossi", "nome_utente_non_valido"},
        {"root", "nome_utente_riservato"},
        {"lumora-primo-avvio", "nome_utente_riservato"},
        {"prova", "nome_utente_riservato"},
        {"sddm", "nome_utente_riservato"},
        {"alpm", "nome_utente_riservato"},        // a service account, on a line ended by CR LF
        {"senzacampi", "nome_utente_riservato"},  // a line without ":" is its own first field
        {"giulia", "nome_utente_riservato"},
        {"giuli", passa},                         // only whole first fields match
    };
    for (const auto& caso : casi) EXPECT_EQ(codice(verifica_nome_utente(caso.nome, database)), caso.atteso) << caso.nome;
    // The reserved list holds whatever the database says.
    EXPECT_EQ(codice(verifica_nome_utente("nobody", "")), "nome_utente_riservato");
    EXPECT_EQ(codice(verifica_nome_utente("alpm", "")), passa);
}

TEST(Valida, AccountCreatoAlPrimoAvvioSiPuoValidareDiNuovo) {
    const std::string database = database_di_prova();
    struct Caso {
        std::string nome;
        Codice atteso;
    };
    const Caso casi[] = {
        {"giulia", passa},                    // uid 1000: every line of the name goes
        {"srv", "nome_utente_riservato"},     // first such line has uid 999: kept, the later one too
        {"strano", passa},                    // a line whose uid is no number does not decide
        {"corto", "nome_utente_riservato"},   // no line with seven fields
        {"alpm", "nome_utente_riservato"},
        {"root", "nome_utente_riservato"},
    };
    for (const auto& caso : casi) {
        auto ridotto = database_senza_account_creato(database, caso.nome);
        EXPECT_EQ(codice(verifica_nome_utente(caso.nome, ridotto)), caso.atteso) << caso.nome;
        // Other accounts stay in the database.
        EXPECT_EQ(codice(verifica_nome_utente("bin", ridotto)), "nome_utente_riservato");
        EXPECT_EQ(codice(verifica_nome_utente("alpm", ridotto)), "nome_utente_riservato");
    }
}

TEST(Valida, SuggerimentiDalNomeCompleto) {
    struct Caso {
        std::string nome_completo, atteso;
    };
    const Caso casi[] = {
        {"Zeta Uno", "zeta"},
        {"Perch\xC3\xA9 S\xC3\xAC", "perche"},
        {"Garçon Blu", "garon"},
        {"4Ruote Blu", "ruote"},
        {"\xC8\x98tiri Nuove", "tiri"},
        {"  \t Anna", "anna"},
        {"\xC2\xA0N\xC3\x93" "E\xE2\x80\x83" "Bis", "ne"},  // no-break and em spaces are white space; Ó is dropped
        {"\xC3\x80ngelo", "angelo"},
        {"_Mar-io!", "_mar-io"},
        {"--9-_x", "_x"},
        {"", "utente"},
        {"   ", "utente"},
        {"!!! ???", "utente"},
        {"12-34", "utente"},
        {std::string(40, 'A') + " B", std::string(32, 'a')},
    };
    for (const auto& caso : casi) EXPECT_EQ(suggerisci_nome_utente(caso.nome_completo), caso.atteso) << caso.nome_completo;
}

TEST(Valida, LivelliDellaPassword) {
    struct Caso {
        std::string password;
        Livello atteso;
    };
    const Caso casi[] = {
        {"", Livello::debole},
        {"password", Livello::debole},
        {"ciao", Livello::debole},
        {"1234567", Livello::debole},
        {"correct horse battery staple", Livello::robusta},
        {"Tr0ub4dor&3", Livello::robusta},
        {"gattonero", Livello::media},
        {"mario1985", Livello::debole},
        {"qK9!x2z", Livello::media},  // seven characters: the length rule is not the rating's
        // An accented letter is one character, not two unknown bytes.
        {"citt\xC3\xA0", Livello::debole},
        {"caff\xC3\xA8", Livello::debole},
        {"perch\xC3\xA9", Livello::debole},
        {"universit\xC3\xA0", Livello::media},
        {"Pel\xC3\xA8" "2003", Livello::media},
    };
    for (const auto& caso : casi) EXPECT_EQ(forza_password(caso.password), caso.atteso) << caso.password;
}

// Passwords whose estimate lies just below or just above the two guesses that divide the
// levels: scores 0-1 end below 10^6 + 5, score 2 below 10^8 + 5.
TEST(Valida, LivelliAiDueLatiDelleSoglie) {
    struct Caso {
        std::string password;
        double soglia;
        bool sotto;
        Livello atteso;
    };
    const Caso casi[] = {
        {"\xC3\xAC\xC3\xA0s\xC3\xA9vp", 1e6 + 5, true, Livello::debole},   // six unknown characters: 10^6 + 1
        {"sogno1", 1e6 + 5, true, Livello::debole},
        {"Forza!!", 1e6 + 5, false, Livello::media},
        {"Casa1985", 1e6 + 5, false, Livello::media},
        {"8T\\)Rq)z", 1e8 + 5, true, Livello::media},                          // eight unknown characters: 10^8 + 1
        {"Napoli2024", 1e8 + 5, true, Livello::media},
        {"Amore2024", 1e8 + 5, false, Livello::robusta},
        {"Cuore2024", 1e8 + 5, false, Livello::robusta},
    };
    for (const auto& caso : casi) {
        const double tentativi = zxcvbn::valuta(std::string_view(caso.password)).tentativi;
        // Within 1% of the threshold, on the side the case is about.
        EXPECT_EQ(tentativi < caso.soglia, caso.sotto) << caso.password << ": " << tentativi;
        EXPECT_LT(std::abs(tentativi / caso.soglia - 1), 0.01) << caso.password << ": " << tentativi;
        EXPECT_EQ(forza_password(caso.password), caso.atteso) << caso.password;
    }
}

// Only the first characters are rated, so that a long input costs no more than they do.
TEST(Valida, SoloIPrimiCaratteriSonoValutati) {
    const std::string casuali = "\xC3\xA8Kx#9]qW!8T)Rq)zp@4~";  // 20 characters, unguessable
    const std::string ripetuta(caratteri_valutati, 'a');
    ASSERT_EQ(forza_password(ripetuta), Livello::debole);
    // Within the rated characters they count...
    EXPECT_EQ(forza_password(ripetuta.substr(20) + casuali), Livello::robusta);
    // ...after them they change nothing.
    EXPECT_EQ(forza_password(ripetuta + casuali), Livello::debole);
    // A hostile input of 64 KiB is rated like any other.
    EXPECT_EQ(forza_password(std::string(64 * 1024, '\xff')), Livello::debole);
}

}  // namespace
