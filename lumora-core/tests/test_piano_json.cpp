#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lumora/piano_json.hpp"

using namespace lumora;
using Json = nlohmann::json;

namespace {

Json piano_base() {
    return Json::parse(R"({"lingua":"it_IT","tastiera":"it","fuso":"Europe/Rome","disco":"/dev/sda",
        "hostname":"casa","cifratura":true,"password_cifratura":"segreta","profilo":"base",
        "blocco_spegnimento":false})");
}

PianoInstallazione piano_atteso() {
    return {"it_IT", "it", "Europe/Rome", "/dev/sda", "casa", true, "segreta", Profilo::base, false};
}

struct CasoPiano {
    const char* nome;
    const char* chiave;  // the key to set or remove
    const char* valore;  // JSON text of its new value; nullptr removes the key
    std::optional<PianoInstallazione> atteso;
};

}  // namespace

TEST(PianoDaValore, CampiSostituitiNellOggetto) {
    auto senza_password = piano_atteso();
    senza_password.password_cifratura.reset();
    auto desktop = piano_atteso();
    desktop.profilo = Profilo::desktop;
    auto host_vuoto = piano_atteso();
    host_vuoto.hostname = "";

    const std::vector<CasoPiano> casi = {
        {"chiave estranea", "extra", R"({"qualsiasi":[1,2]})", piano_atteso()},
        {"password assente", "password_cifratura", nullptr, senza_password},
        {"password null", "password_cifratura", "null", senza_password},
        {"profilo parola", "profilo", R"("desktop")", desktop},
        {"profilo oggetto", "profilo", R"({"desktop":null})", desktop},
        {"profilo maiuscolo", "profilo", R"("Desktop")", std::nullopt},
        {"profilo oggetto con true", "profilo", R"({"desktop":true})", std::nullopt},
        {"profilo oggetto vuoto", "profilo", R"({})", std::nullopt},
        {"profilo due chiavi", "profilo", R"({"base":null,"desktop":null})", std::nullopt},
        {"profilo numero", "profilo", "1", std::nullopt},
        {"profilo assente", "profilo", nullptr, std::nullopt},
        {"cifratura testo", "cifratura", R"("true")", std::nullopt},
        {"cifratura numero", "cifratura", "1", std::nullopt},
        {"hostname null", "hostname", "null", std::nullopt},
        {"hostname vuoto", "hostname", R"("")", host_vuoto},
        {"lingua numero", "lingua", "5", std::nullopt},
        {"password numero", "password_cifratura", "5", std::nullopt},
        {"blocco assente", "blocco_spegnimento", nullptr, std::nullopt},
    };
    for (const auto& c : casi) {
        Json v = piano_base();
        if (c.valore == nullptr)
            v.erase(c.chiave);
        else
            v[c.chiave] = Json::parse(c.valore);
        auto letto = piano_da_valore(v);
        if (c.atteso) {
            ASSERT_TRUE(letto.has_value()) << c.nome << ": " << letto.error().testo;
            EXPECT_EQ(*letto, *c.atteso) << c.nome;
        } else {
            EXPECT_FALSE(letto.has_value()) << c.nome;
        }
    }
}

TEST(PianoDaValore, FormeNonOggetto) {
    PianoInstallazione completo{"it_IT", "it", "Europe/Rome", "/dev/sda", "", false, std::nullopt,
                                Profilo::desktop, true};
    struct Caso {
        const char* testo;
        std::optional<PianoInstallazione> atteso;
    };
    const std::vector<Caso> casi = {
        {R"(["it_IT","it","Europe/Rome","/dev/sda","",false,null,"desktop",true])", completo},
        {R"(["it_IT","it","Europe/Rome","/dev/sda","",false,null,"desktop"])", std::nullopt},
        {R"(["it_IT","it","Europe/Rome","/dev/sda","",false,null,"desktop",true,1])", std::nullopt},
        {R"(["it_IT","it","Europe/Rome","/dev/sda",null,false,null,"desktop",true])", std::nullopt},
        {R"("piano")", std::nullopt},
        {R"({})", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"3", std::nullopt},
    };
    for (const auto& c : casi) {
        auto letto = piano_da_valore(Json::parse(c.testo));
        ASSERT_EQ(letto.has_value(), c.atteso.has_value()) << c.testo;
        if (c.atteso) {
            EXPECT_EQ(*letto, *c.atteso) << c.testo;
        }
    }
}

TEST(AltriRecord, AccountPreferenzeDisco) {
    EXPECT_EQ(account_da_valore(Json::parse(R"({"nome_completo":"Anna Rossi","nome_utente":"anna",
        "password":"x","accesso_automatico":true,"altro":1})")),
              (Account{"Anna Rossi", "anna", "x", true}));
    EXPECT_EQ(account_da_valore(Json::parse(R"(["Anna","anna","x",false])")), (Account{"Anna", "anna", "x", false}));
    EXPECT_FALSE(account_da_valore(Json::parse(R"({"nome_completo":"A","nome_utente":"a","password":"x"})")));

    EXPECT_EQ(preferenze_da_valore(Json::parse(
                  R"({"desktop":{"noctalia":null},"tema":"chiaro","meteo":true,"posizione_automatica":false,
                      "rilevamento_portali":true,"controllo_aggiornamenti":false,"blocco_spegnimento":true})")),
              (Preferenze{Desktop::noctalia, Tema::chiaro, true, false, true, false, true}));
    EXPECT_FALSE(preferenze_da_valore(Json::parse(R"(["DMS","scuro",true,true,true,true,true])")));
    EXPECT_FALSE(preferenze_da_valore(Json::parse(R"(["dms","scuro",true,true,true,true])")));

    struct Caso {
        const char* dimensione;
        std::optional<std::uint64_t> attesa;
    };
    const std::vector<Caso> dimensioni = {
        {"0", 0}, {"18446744073709551615", 18446744073709551615ULL}, {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt}, {"1.5", std::nullopt}, {"1e3", std::nullopt}, {"\"5\"", std::nullopt},
    };
    for (const auto& c : dimensioni) {
        Json v = Json::parse(R"({"percorso":"/dev/sda","nome":"sda","dimensione":0,"contiene_dati":false,
            "contiene_windows":false})");
        v["dimensione"] = Json::parse(c.dimensione);
        auto d = disco_da_valore(v);
        ASSERT_EQ(d.has_value(), c.attesa.has_value()) << c.dimensione;
        if (d) {
            EXPECT_EQ(d->dimensione, *c.attesa);
            EXPECT_FALSE(d->modello.has_value());
            EXPECT_FALSE(d->trasporto.has_value());
        }
    }
}

TEST(Dischi, ScritturaRiletturaERicerca) {
    std::vector<Disco> dischi = {
        {"/dev/nvme0n1", "Samsung SSD", "Samsung SSD", 512110190592ULL, "nvme", true, true},
        {"/dev/sda", "sda", std::nullopt, 18446744073709551615ULL, std::nullopt, false, false},
        {"/dev/sda", "secondo", std::nullopt, 1, std::nullopt, false, false},
    };
    Json scritti = dischi_in_valore(dischi);
    EXPECT_EQ(scritti[1].dump(),
              R"({"contiene_dati":false,"contiene_windows":false,"dimensione":18446744073709551615,)"
              R"("modello":null,"nome":"sda","percorso":"/dev/sda","trasporto":null})");
    // What info_sistema writes, installa reads back through the text of a reply line.
    auto riletti = dischi_da_valore(Json::parse(scritti.dump()));
    ASSERT_TRUE(riletti.has_value());
    EXPECT_EQ(*riletti, dischi);

    auto trovato = disco_per_percorso(dischi, "/dev/sda");
    ASSERT_TRUE(trovato.has_value());
    EXPECT_EQ(trovato->nome, "sda");
    EXPECT_FALSE(disco_per_percorso(dischi, "/dev/sd").has_value());
    EXPECT_FALSE(disco_per_percorso(dischi, "/dev/sda ").has_value());

    Json con_difetto = scritti;
    con_difetto[2]["contiene_dati"] = "no";
    EXPECT_FALSE(dischi_da_valore(con_difetto).has_value());
    EXPECT_FALSE(dischi_da_valore(scritti[0]).has_value());
    EXPECT_TRUE(dischi_da_valore(Json::array()).has_value());
}

TEST(Scrittura, ControlliEsitiLivelliTesti) {
    EXPECT_EQ(controllo_in_valore({"ram", Esito::blocca}).dump(), R"({"esito":"blocca","id":"ram"})");
    EXPECT_EQ(controlli_in_valore({{"uefi", Esito::ok}, {"alimentazione", Esito::avviso}}).dump(),
              R"([{"esito":"ok","id":"uefi"},{"esito":"avviso","id":"alimentazione"}])");
    EXPECT_EQ(esito_in_valore(Esito::avviso), Json("avviso"));
    EXPECT_EQ(livello_in_valore(Livello::debole), Json("debole"));
    EXPECT_EQ(livello_in_valore(Livello::media), Json("media"));
    EXPECT_EQ(livello_in_valore(Livello::robusta), Json("robusta"));
    EXPECT_EQ(testi_in_valore({"b", "a"}).dump(), R"(["b","a"])");
}
