// `valida` and `valuta_password` on the real service's socket, in simulation, in both modes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../prova_servizio.hpp"

using Json = nlohmann::json;

namespace {

const std::string fixture = std::string(LUMORA_SERVIZIO_FIXTURE);

class MetodiValida : public ::testing::Test {
protected:
    // The primo-avvio simulation copies the account database of this root: the account "giulia"
    // (uid 1000) was made by first boot, "srv" (uid 999) belongs to the system.
    static void SetUpTestSuite() {
        servizi_.emplace(fixture + "/rete/repo.toml", std::vector<std::string>{"--radice", fixture + "/valida/radice"});
        ASSERT_TRUE(servizi_->installer->pronto());
        ASSERT_TRUE(servizi_->primo_avvio->pronto());
    }
    static void TearDownTestSuite() { servizi_.reset(); }
    static inline std::optional<prova::DueServizi> servizi_;
};

struct Caso {
    const char* metodo;
    Json parametri;
    std::string installer, primo_avvio;  // the reply without its id; empty: the same as installer
};

std::string senza_id(const std::string& riga) {
    auto r = Json::parse(riga);
    r.erase("id");
    return r.dump();
}

TEST_F(MetodiValida, RisposteNelleDueModalita) {
    const std::string ok = R"({"risultato":{"ok":true}})";
    const auto codice = [](const char* c) { return std::string(R"({"risultato":{"codice":")") + c + R"(","ok":false}})"; };
    const auto parametri = [](const char* d) {
        return std::string(R"({"errore":{"codice":"parametri","dettaglio":")") + d +
               R"(","messaggio":"errore-parametri"}})";
    };
    const auto livello = [](const char* l) { return std::string(R"({"risultato":{"livello":")") + l + "\"}}"; };
    const Caso casi[] = {
        {"valida", {{"campo", "hostname"}, {"valore", "casa-01"}}, ok, ""},
        {"valida", {{"campo", "hostname"}, {"valore", "Casa"}}, codice("hostname_non_valido"), ""},
        {"valida", {{"campo", "password"}, {"valore", "12345678"}}, ok, ""},
        {"valida", {{"campo", "password"}, {"valore", "12345678"}, {"conferma", 12345678}}, ok, ""},
        {"valida", {{"campo", "password"}, {"valore", "12345678"}, {"conferma", "1234567"}}, codice("password_diverse"), ""},
        {"valida", {{"campo", "password"}, {"valore", "1234567"}, {"conferma", "altro"}}, codice("password_corta"), ""},
        {"valida", {{"campo", "nome_utente"}, {"valore", "giulia"}}, ok, ok},
        {"valida", {{"campo", "nome_utente"}, {"valore", "srv"}}, ok, codice("nome_utente_riservato")},
        {"valida", {{"campo", "nome_utente"}, {"valore", "root"}}, codice("nome_utente_riservato"), ""},
        {"valida", {{"campo", "nome_utente"}, {"valore", "1abc"}}, codice("nome_utente_non_valido"), ""},
        {"valida", {{"campo", "nome_completo"}, {"valore", "Perch\xC3\xA9 S\xC3\xAC"}},
         R"({"risultato":{"ok":true,"suggerimento":"perche"}})", ""},
        {"valida", {{"campo", "nome_completo"}, {"valore", "!!!"}}, R"({"risultato":{"ok":true,"suggerimento":"utente"}})",
         ""},
        {"valida", {{"campo", "Hostname"}, {"valore", "casa"}}, parametri("campo_non_valido"), ""},
        {"valida", {{"campo", "altro"}}, parametri("campo_mancante"), ""},
        {"valida", {{"campo", "hostname"}, {"valore", 5}}, parametri("campo_mancante"), ""},
        {"valida", {{"valore", "casa"}}, parametri("campo_mancante"), ""},
        {"valida", Json::array({"hostname", "casa"}), parametri("campo_mancante"), ""},
        {"valuta_password", {{"password", ""}}, livello("debole"), ""},
        {"valuta_password", {{"password", "password"}}, livello("debole"), ""},
        {"valuta_password", {{"password", "gattonero"}}, livello("media"), ""},
        {"valuta_password", {{"password", "correct horse battery staple"}, {"altro", 1}}, livello("robusta"), ""},
        {"valuta_password", {{"password", nullptr}}, parametri("campo_mancante"), ""},
        {"valuta_password", Json::object(), parametri("campo_mancante"), ""},
    };
    auto installer = servizi_->installer->cliente();
    auto primo_avvio = servizi_->primo_avvio->cliente();
    int id = 0;
    for (const auto& caso : casi) {
        const std::string richiesta = Json{{"id", ++id}, {"metodo", caso.metodo}, {"parametri", caso.parametri}}.dump();
        EXPECT_EQ(senza_id(installer.chiedi(richiesta)), caso.installer) << richiesta;
        EXPECT_EQ(senza_id(primo_avvio.chiedi(richiesta)), caso.primo_avvio.empty() ? caso.installer : caso.primo_avvio)
            << richiesta;
    }
}

}  // namespace
