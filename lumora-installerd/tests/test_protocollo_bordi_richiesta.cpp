// What may stand around a request's value: only space, tab, carriage return and line feed. A
// byte-order mark, a NUL byte (which a JSON parser may take for the end of the text) or any other
// byte before or after the value makes the line invalid, on the real service's socket and in the
// request reader alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/socket.h>

#include "protocollo.hpp"
#include "prova_servizio.hpp"

namespace {

const std::string repo_fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/frame/repo.toml";
const std::string json_non_valido =
    R"({"errore":{"codice":"parametri","dettaglio":"json_non_valido","messaggio":"errore-parametri"}})";
const std::string versione_1 = R"({"id":1,"risultato":{"api":1,"installazione":null,"modalita":"installer"}})";

struct Caso {
    const char* nome;
    std::string prima;  // the bytes before the request
    std::string dopo;   // the bytes after it, before the line feed
    bool valida;
};

const std::string oggetto = R"({"id":1,"metodo":"versione"})";
const std::string vettore = R"([1,"versione"])";

const std::string nul(1, '\0');

const std::vector<Caso> casi = {
    {"niente", "", "", true},
    {"spazi_ammessi", " \t\r \t", " \t\r", true},
    {"bom", "\xEF\xBB\xBF", "", false},
    {"bom_dopo_uno_spazio", " \xEF\xBB\xBF", "", false},
    {"due_bom", "\xEF\xBB\xBF\xEF\xBB\xBF", "", false},
    {"bom_monco", "\xEF\xBB", "", false},
    {"bom_utf16", "\xFE\xFF", "", false},
    {"tab_verticale", "\v", "", false},
    {"avanzamento_pagina", "\f", "", false},
    {"spazio_unificatore", "\xC2\xA0", "", false},
    {"spazio_ideografico", "\xE3\x80\x80", "", false},
    {"nul", nul, "", false},
    {"escape", "\x1B", "", false},
    {"virgola", ",", "", false},
    {"nul_dopo", "", nul, false},
    {"nul_e_altro_dopo", "", nul + "garbage", false},
    {"nul_e_una_seconda_richiesta", "", nul + oggetto, false},
    {"spazio_e_nul_dopo", "", " " + nul, false},
    {"nul_prima_e_dopo", nul, nul, false},
    {"bom_dopo", "", "\xEF\xBB\xBF", false},
    {"tab_verticale_dopo", "", "\v", false},
};

TEST(BordiRichiesta, SoloSpaziTabulazioniEACapoPrimaEDopoIlValore) {
    for (const auto& caso : casi)
        for (const std::string* corpo : {&oggetto, &vettore}) {
            const auto letta = lumora::leggi_richiesta(caso.prima + *corpo + caso.dopo);
            EXPECT_EQ(letta.has_value(), caso.valida) << caso.nome << " " << *corpo;
        }
}

TEST(BordiRichiesta, SulSocketDelServizio) {
    prova::CartellaTemporanea cartella;
    prova::Servizio servizio({"--modalita", "installer", "--simula", "--repo", repo_fixture, "--socket",
                              (cartella / "s.sock").string()},
                             cartella / "s.sock", prova::Ambiente{cartella.percorso(), std::nullopt});
    ASSERT_TRUE(servizio.pronto());
    auto c = servizio.cliente();
    timeval scadenza{10, 0};
    ASSERT_EQ(::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza), 0);
    for (const auto& caso : casi)
        for (const std::string* corpo : {&oggetto, &vettore})
            EXPECT_EQ(c.chiedi(caso.prima + *corpo + caso.dopo), caso.valida ? versione_1 : json_non_valido)
                << caso.nome << " " << *corpo;
    // The connection goes on after every refusal.
    EXPECT_EQ(c.chiedi(oggetto), versione_1);
}

}  // namespace
