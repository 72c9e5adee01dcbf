// The line protocol as a client sees it on the real service's socket, and the line reader and
// line builders in process.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fcntl.h>

#include "protocollo.hpp"
#include "prova_servizio.hpp"
#include "righe.hpp"

using prova::CartellaTemporanea;
using prova::Cliente;
using prova::Servizio;

namespace {

const std::string repo_fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/frame/repo.toml";

const std::string versione_installer = R"("risultato":{"api":1,"installazione":null,"modalita":"installer"}})";
const std::string json_non_valido =
    R"({"errore":{"codice":"parametri","dettaglio":"json_non_valido","messaggio":"errore-parametri"}})";
const std::string troppo_lunga =
    R"({"errore":{"codice":"parametri","dettaglio":"riga_troppo_lunga","messaggio":"errore-parametri"}})";

std::string annidati(int livelli) {
    return std::string(static_cast<std::size_t>(livelli), '[') + std::string(static_cast<std::size_t>(livelli), ']');
}

// An array of `n` empty objects.
std::string oggetti_vuoti(std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += i ? ",{}" : "{}";
    return s + "]";
}

class Protocollo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servizi_.emplace(repo_fixture);
        ASSERT_TRUE(servizi_->installer->pronto());
        ASSERT_TRUE(servizi_->primo_avvio->pronto());
    }
    static void TearDownTestSuite() { servizi_.reset(); }
    static inline std::optional<prova::DueServizi> servizi_;
};

struct CasoRiga {
    const char* nome;
    bool primo_avvio;
    std::string richiesta;  // sent with one line feed after it
    std::string risposta;
};

TEST_F(Protocollo, OgniRigaHaLaSuaRispostaEsatta) {
    const std::vector<CasoRiga> casi = {
        {"versione", false, R"({"id":7,"metodo":"versione"})", R"({"id":7,)" + versione_installer},
        {"versione primo-avvio", true, R"({"id":7,"metodo":"versione"})",
         R"({"id":7,"risultato":{"api":1,"installazione":null,"modalita":"primo-avvio"}})"},
        {"chiavi in altro ordine e spazi", false, " \t{ \"metodo\" : \"versione\" , \"id\" : 5 }  ",
         R"({"id":5,)" + versione_installer},
        {"CR LF", false, "{\"id\":6,\"metodo\":\"versione\"}\r", R"({"id":6,)" + versione_installer},
        {"forma ad array", false, R"([1,"versione"])", R"({"id":1,)" + versione_installer},
        {"array con parametri", false, R"([2,"versione",{"a":1}])", R"({"id":2,)" + versione_installer},
        {"parametri null", false, R"({"id":3,"metodo":"versione","parametri":null})", R"({"id":3,)" + versione_installer},
        {"chiavi ignote di ogni tipo", false, R"({"x":[1,{"y":null}],"id":4,"z":"w","z":1.5,"metodo":"versione"})",
         R"({"id":4,)" + versione_installer},
        {"id 0", false, R"({"id":0,"metodo":"versione"})", R"({"id":0,)" + versione_installer},
        {"id massimo", false, R"({"id":18446744073709551615,"metodo":"versione"})",
         R"({"id":18446744073709551615,)" + versione_installer},
        {"UTF-8 non valido in una stringa", false, "{\"id\":8,\"metodo\":\"versione\",\"parametri\":\"a\xff\xc3\"}",
         R"({"id":8,)" + versione_installer},
        {"UTF-8 non valido nel metodo", false, "{\"id\":8,\"metodo\":\"versione\xff\"}",
         R"({"errore":{"codice":"parametri","dettaglio":"metodo_sconosciuto","messaggio":"errore-parametri"},"id":8})"},
        {"parametri a 126 livelli", false, R"({"id":9,"metodo":"versione","parametri":)" + annidati(126) + "}",
         R"({"id":9,)" + versione_installer},
        {"parametri a 127 livelli", false, R"({"id":9,"metodo":"versione","parametri":)" + annidati(127) + "}",
         json_non_valido},
        {"array a 127 livelli", false, "[1,\"versione\"," + annidati(126) + "]", R"({"id":1,)" + versione_installer},
        {"array a 128 livelli", false, "[1,\"versione\"," + annidati(127) + "]", json_non_valido},
        // The request's object, `id`, `metodo`, the array and its objects: 10,000 values in all.
        {"10.000 valori", false, R"({"id":15,"metodo":"versione","parametri":)" + oggetti_vuoti(9996) + "}",
         R"({"id":15,)" + versione_installer},
        {"10.001 valori", false, R"({"id":15,"metodo":"versione","parametri":)" + oggetti_vuoti(9997) + "}",
         json_non_valido},
        {"10.001 valori in forma ad array", false, "[15,\"versione\"," + oggetti_vuoti(9997) + "]", json_non_valido},
        // An unknown key's value is checked but never built, so it costs nothing against the bound.
        {"chiave ignota di 100.000 valori", false, R"({"id":16,"x":)" + oggetti_vuoti(100'000) + R"(,"metodo":"versione"})",
         R"({"id":16,)" + versione_installer},
        {"chiave ignota rotta", false, R"({"id":16,"x":[{},],"metodo":"versione"})", json_non_valido},
        {"riga vuota", false, "", json_non_valido},
        {"solo CR", false, "\r", json_non_valido},
        {"id negativo", false, R"({"id":-1,"metodo":"versione"})", json_non_valido},
        {"id meno zero", false, R"({"id":-0,"metodo":"versione"})", json_non_valido},
        {"id frazionario", false, R"({"id":1.0,"metodo":"versione"})", json_non_valido},
        {"id con esponente", false, R"({"id":1e2,"metodo":"versione"})", json_non_valido},
        {"id oltre 64 bit", false, R"({"id":18446744073709551616,"metodo":"versione"})", json_non_valido},
        {"id stringa", false, R"({"id":"1","metodo":"versione"})", json_non_valido},
        {"id ripetuto", false, R"({"id":1,"id":2,"metodo":"versione"})", json_non_valido},
        {"metodo ripetuto", false, R"({"id":1,"metodo":"versione","metodo":"versione"})", json_non_valido},
        {"parametri ripetuti", false, R"({"id":1,"metodo":"versione","parametri":1,"parametri":2})", json_non_valido},
        {"id mancante", false, R"({"metodo":"versione"})", json_non_valido},
        {"metodo mancante", false, R"({"id":1})", json_non_valido},
        {"metodo non stringa", false, R"({"id":1,"metodo":5})", json_non_valido},
        {"array corto", false, R"([1])", json_non_valido},
        {"array lungo", false, R"([1,"versione",{},4])", json_non_valido},
        {"testo dopo la richiesta", false, R"({"id":1,"metodo":"versione"} x)", json_non_valido},
        {"due richieste su una riga", false, R"({"id":1,"metodo":"versione"}{"id":2,"metodo":"versione"})",
         json_non_valido},
        {"numero", false, "5", json_non_valido},
        {"stringa", false, R"("versione")", json_non_valido},
        {"null", false, "null", json_non_valido},
        {"JSON rotto", false, R"({"id":1,"metodo":"versione")", json_non_valido},
        {"maiuscola", false, R"({"id":10,"metodo":"Versione"})",
         R"({"errore":{"codice":"parametri","dettaglio":"metodo_sconosciuto","messaggio":"errore-parametri"},"id":10})"},
        {"installa in primo-avvio", true, R"({"id":11,"metodo":"installa","parametri":{}})",
         R"({"errore":{"codice":"non_permesso","messaggio":"errore-non_permesso"},"id":11})"},
        {"crea_account in installer", false, R"({"id":12,"metodo":"crea_account"})",
         R"({"errore":{"codice":"non_permesso","messaggio":"errore-non_permesso"},"id":12})"},
        {"concludi in installer", false, R"({"id":13,"metodo":"concludi"})",
         R"({"errore":{"codice":"non_permesso","messaggio":"errore-non_permesso"},"id":13})"},
        {"reti in primo-avvio", true, R"({"id":14,"metodo":"reti"})",
         R"({"errore":{"codice":"non_permesso","messaggio":"errore-non_permesso"},"id":14})"},
    };
    Cliente installer = servizi_->installer->cliente();
    Cliente primo = servizi_->primo_avvio->cliente();
    for (const auto& caso : casi) {
        Cliente& c = caso.primo_avvio ? primo : installer;
        EXPECT_EQ(c.chiedi(caso.richiesta), caso.risposta) << caso.nome;
    }
}

TEST_F(Protocollo, RigheAlLimiteDiUnMebibyte) {
    constexpr std::size_t limite = 1'048'576;
    const std::string testa = R"({"id":21,"metodo":"versione","parametri":")";
    const std::string coda = "\"}";
    std::string esatta = testa + std::string(limite - testa.size() - coda.size(), 'x') + coda;
    ASSERT_EQ(esatta.size(), limite);
    std::string un_byte_in_piu = testa + std::string(limite + 1 - testa.size() - coda.size(), 'x') + coda;
    // Under the limit in bytes, over it once each invalid byte has become the three of U+FFFD.
    std::string cresce = testa + std::string(limite / 2, '\xff') + coda;
    ASSERT_LT(cresce.size(), limite);

    Cliente c = servizi_->installer->cliente();
    EXPECT_EQ(c.chiedi(esatta), R"({"id":21,)" + versione_installer);
    EXPECT_EQ(c.chiedi(un_byte_in_piu), troppo_lunga);
    // The rest of the long line was skipped: the next line is answered on its own.
    EXPECT_EQ(c.chiedi(R"({"id":22,"metodo":"versione"})"), R"({"id":22,)" + versione_installer);
    EXPECT_EQ(c.chiedi(std::string(3 * limite, 'a')), troppo_lunga);
    EXPECT_EQ(c.chiedi(cresce), troppo_lunga);
    EXPECT_EQ(c.chiedi(R"({"id":23,"metodo":"versione"})"), R"({"id":23,)" + versione_installer);
}

TEST_F(Protocollo, RichiesteInFilaERigaFinaleSenzaACapo) {
    Cliente c = servizi_->installer->cliente();
    // Sent at once without waiting; the last line has no line feed before the end of input.
    ASSERT_TRUE(c.invia("[1,\"versione\"]\n\n[2,\"versione\"]\n{\"id\":3,\"metodo\":\"versione\"}"));
    c.chiudi_invio();
    EXPECT_EQ(c.righe_fino_alla_fine(),
              (std::vector<std::string>{R"({"id":1,)" + versione_installer, json_non_valido,
                                        R"({"id":2,)" + versione_installer, R"({"id":3,)" + versione_installer}));
}

TEST(RigaEvento, ChiaviOrdinateEEventoImpostoDalNome) {
    nlohmann::json carico = {{"percento", 40}, {"fase", "pacchetti"}, {"evento", "altro"}, {"zeta", "a\nb"}};
    EXPECT_EQ(lumora::riga_evento("avanzamento", carico),
              R"({"evento":"avanzamento","fase":"pacchetti","percento":40,"zeta":"a\nb"})");
    EXPECT_EQ(lumora::riga_evento("esito", nlohmann::json::array({1, 2})), R"({"evento":"esito"})");
    EXPECT_EQ(lumora::risposta_errore(std::nullopt, "occupato", std::nullopt),
              R"({"errore":{"codice":"occupato","messaggio":"errore-occupato"}})");
    EXPECT_EQ(lumora::risposta_errore(5, "parametri", "campo"),
              R"({"errore":{"codice":"parametri","dettaglio":"campo","messaggio":"errore-parametri"},"id":5})");
    // Control characters escaped, non-ASCII as UTF-8, invalid UTF-8 as U+FFFD.
    EXPECT_EQ(lumora::risposta_ok(1, nlohmann::json("\x01\t\"\\è\xff")),
              "{\"id\":1,\"risultato\":\"\\u0001\\t\\\"\\\\è\xEF\xBF\xBD\"}");
}

struct CasoLettura {
    const char* nome;
    std::string ingresso;
    std::size_t limite;
    std::vector<std::pair<std::string, bool>> righe;  // text, troncata
};

TEST(LeggiRiga, RigheLimitiEUtf8) {
    const std::vector<CasoLettura> casi = {
        {"vuoto", "", 4, {}},
        {"una riga", "abc\n", 4, {{"abc", false}}},
        {"ultima senza a capo", "ab\ncd", 4, {{"ab", false}, {"cd", false}}},
        {"riga vuota e CR", "\n\r\n", 4, {{"", false}, {"\r", false}}},
        {"esattamente al limite", "abcd\nx\n", 4, {{"abcd", false}, {"x", false}}},
        {"un byte oltre", "abcde\nx\n", 4, {{"abcd", true}, {"x", false}}},
        {"molto oltre, senza a capo", std::string(20000, 'z'), 4, {{"zzzz", true}}},
        {"UTF-8 non valido", "a\xff\xe2\x82\n", 8, {{"a\xEF\xBF\xBD\xEF\xBF\xBD", false}}},
        {"righe oltre il buffer", std::string(10000, 'q') + "\nfine\n", 20000,
         {{std::string(10000, 'q'), false}, {"fine", false}}},
        // Past 64 KiB a line takes room for the whole limit at once.
        {"righe lunghe", std::string(100000, 'r') + "\n" + std::string(300000, 's') + "\nfine", 200000,
         {{std::string(100000, 'r'), false}, {std::string(200000, 's'), true}, {"fine", false}}},
    };
    CartellaTemporanea cartella;
    for (const auto& caso : casi) {
        auto percorso = cartella / "ingresso";
        prova::scrivi(percorso, caso.ingresso);
        int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        lumora::LettoreBufferizzato lettore(fd, 8192);
        std::vector<std::pair<std::string, bool>> lette;
        for (;;) {
            auto riga = lumora::leggi_riga(lettore, caso.limite);
            ASSERT_TRUE(riga.has_value()) << caso.nome;
            if (!*riga) break;
            lette.emplace_back((*riga)->testo, (*riga)->troncata);
        }
        ::close(fd);
        EXPECT_EQ(lette, caso.righe) << caso.nome;
    }
}

TEST(LeggiRiga, GrezzaLasciaIByteComeSono) {
    CartellaTemporanea cartella;
    auto percorso = cartella / "ingresso";
    prova::scrivi(percorso, "a\xff\xe2\x82\nbcdef\n");
    int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    lumora::LettoreBufferizzato lettore(fd, 8192);
    auto prima = lumora::leggi_riga_grezza(lettore, 8);
    auto seconda = lumora::leggi_riga_grezza(lettore, 4);
    ::close(fd);
    ASSERT_TRUE(prima && *prima && seconda && *seconda);
    EXPECT_EQ((*prima)->testo, "a\xff\xe2\x82");
    EXPECT_FALSE((*prima)->troncata);
    EXPECT_EQ((*seconda)->testo, "bcde");
    EXPECT_TRUE((*seconda)->troncata);
}

TEST(LeggiRiga, ErroreDiLettura) {
    CartellaTemporanea cartella;
    int fd = ::open(cartella.percorso().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    lumora::LettoreBufferizzato lettore(fd, 8192);
    auto riga = lumora::leggi_riga(lettore, 16);
    ASSERT_FALSE(riga.has_value());
    EXPECT_EQ(riga.error().numero, EISDIR);
    ::close(fd);
}

}  // namespace
