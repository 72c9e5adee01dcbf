#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumora/template/caricamento.hpp"
#include "lumora/template/valida.hpp"
#include "tema_prova.hpp"

using namespace lumora::tema;
namespace fs = std::filesystem;
using Tipo = ErroreTema::Tipo;

namespace {

const std::string INIZIO_PAGINA = "<section><h1 data-testo=\"titolo\"></h1>";

// Replaces the page `nome` with a body around `html`.
void pagina(const fs::path& cartella, const std::string& nome, const std::string& html) {
    prova::scrivi(cartella / "pagine" / (nome + ".html"), INIZIO_PAGINA + html + "</section>\n");
}

void aggiungi(const fs::path& file, const std::string& testo) { prova::scrivi(file, prova::leggi(file) + testo); }

}  // namespace

TEST(Valida, IlTemaDiProvaPassaSenzaAvvisi) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    const auto tema = valida_tema(cartella);
    ASSERT_TRUE(tema.has_value()) << tema.error().testo();
    EXPECT_EQ(tema->cartella, fs::canonical(cartella));
    EXPECT_EQ(tema->manifesto.nome, "Prova");
    EXPECT_EQ(tema->passi.installer.pagine.back(), "fine");
    EXPECT_TRUE(tema->avvisi.empty()) << ::testing::PrintToString(tema->avvisi);
}

TEST(Valida, VariantiRotte) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> rompi;
        Tipo tipo;
        std::string dato;  // checked whole unless `parziale`
        bool parziale = false;
    };
    const Caso casi[] = {
        {"foglio di stile mancante", [](const fs::path& c) { fs::remove(c / "stile.css"); }, Tipo::file_pagina_mancante,
         "stile.css"},
        {"file della lingua predefinita mancante", [](const fs::path& c) { fs::remove(c / "testi" / "it.ftl"); },
         Tipo::lingua_predefinita_mancante, "it"},
        {"errore di sintassi nella lingua predefinita", [](const fs::path& c) { aggiungi(c / "testi" / "it.ftl", "rotto = {\n"); },
         Tipo::ftl_non_valido, "testi/it.ftl: ", true},
        {"errore di sintassi in un'altra lingua", [](const fs::path& c) { aggiungi(c / "testi" / "en.ftl", "= x\n"); },
         Tipo::ftl_non_valido, "testi/en.ftl: ", true},
        {"messaggio doppio", [](const fs::path& c) { aggiungi(c / "testi" / "it.ftl", "titolo = Di nuovo\n"); },
         Tipo::ftl_non_valido, "titolo", true},
        {"messaggio doppio in un file non elencato",
         [](const fs::path& c) { prova::scrivi(c / "testi" / "it-IT.ftl", "a = 1\na = 2\n"); }, Tipo::ftl_non_valido, "a",
         true},
        {"nome di lingua non valido", [](const fs::path& c) { prova::scrivi(c / "testi" / "x.y.ftl", "a = 1\n"); },
         Tipo::manifesto_non_valido, "lingua"},
        {"chiave assente", [](const fs::path& c) { pagina(c, "rete", "<p data-testo=\"nessuna\"></p>"); },
         Tipo::chiave_mancante, "nessuna"},
        {"chiave di soli attributi", [](const fs::path& c) { pagina(c, "rete", "<p data-testo=\"pulsante\"></p>"); },
         Tipo::chiave_mancante, "pulsante"},
        {"chiave solo in inglese",
         [](const fs::path& c) {
             aggiungi(c / "testi" / "en.ftl", "solo-inglese = Only\n");
             pagina(c, "rete", "<p data-testo=\"solo-inglese\"></p>");
         },
         Tipo::chiave_mancante, "solo-inglese"},
        {"attributo sconosciuto", [](const fs::path& c) { pagina(c, "rete", "<p data-colore=\"blu\"></p>"); },
         Tipo::manifesto_non_valido, "attributo sconosciuto data-colore"},
        {"data- da solo", [](const fs::path& c) { pagina(c, "rete", "<p data-></p>"); }, Tipo::manifesto_non_valido,
         "attributo sconosciuto data-"},
        {"data-arg- senza nome", [](const fs::path& c) { pagina(c, "rete", "<p data-arg-=\"x\"></p>"); },
         Tipo::manifesto_non_valido, "attributo sconosciuto data-arg-"},
        {"data-arg con trattino", [](const fs::path& c) { pagina(c, "rete", "<p data-arg-a-b=\"x\"></p>"); },
         Tipo::manifesto_non_valido, "attributo sconosciuto data-arg-a-b"},
        {"attributo del runtime", [](const fs::path& c) { pagina(c, "rete", "<p data-primario></p>"); },
         Tipo::manifesto_non_valido, "attributo sconosciuto data-primario"},
        {"azione con la maiuscola", [](const fs::path& c) { pagina(c, "rete", "<button data-azione=\"Avanti\"></button>"); },
         Tipo::manifesto_non_valido, "valore sconosciuto data-azione=Avanti"},
        {"lista sconosciuta", [](const fs::path& c) { pagina(c, "rete", "<ul data-lista=\"log\"></ul>"); },
         Tipo::manifesto_non_valido, "valore sconosciuto data-lista=log"},
        {"pagina extra", [](const fs::path& c) { pagina(c, "extra", ""); }, Tipo::pagina_sconosciuta, "extra"},
        {"pagina non UTF-8", [](const fs::path& c) { pagina(c, "rete", "<p title=\"caf\xE9\"></p>"); },
         Tipo::file_pagina_mancante, "pagine/rete.html"},
    };
    for (const Caso& caso : casi) {
        prova::Temi temi;
        const fs::path cartella = temi.copia("t");
        caso.rompi(cartella);
        const auto esito = valida_tema(cartella);
        ASSERT_FALSE(esito.has_value()) << caso.nome;
        EXPECT_EQ(esito.error().tipo, caso.tipo) << caso.nome << ": " << esito.error().testo();
        if (caso.parziale)
            EXPECT_NE(esito.error().dato.find(caso.dato), std::string::npos) << caso.nome << ": " << esito.error().testo();
        else
            EXPECT_EQ(esito.error().dato, caso.dato) << caso.nome;
    }
}

TEST(Valida, VocabolarioAmmesso) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    pagina(cartella, "rete",
           "<ul DATA-LISTA=coda_log><li DATA-CAMPO=x data-voce data-scelta data-errore data-puntini data-livello "
           "data-mostra-se data-robustezza data-avanzamento data-arg-nome_1=y></li></ul>"
           "<button data-azione=avanti data-testo=avanti></button><button data-azione=salva-log></button>"
           "<button data-azione=aggiorna-reti></button><ul data-lista=reti></ul><ul data-lista=fusi></ul>");
    // A known page that no sequence uses is still scanned.
    pagina(cartella, "privacy", "<a data-azione=\"apri-privacy\" href=\"risorse/privacy.html\"></a>");
    const auto tema = valida_tema(cartella);
    ASSERT_TRUE(tema.has_value()) << tema.error().testo();
    EXPECT_TRUE(tema->avvisi.empty()) << ::testing::PrintToString(tema->avvisi);

    pagina(cartella, "privacy", "<p data-colore></p>");
    EXPECT_EQ(valida_tema(cartella).error(), ErroreTema::manifesto_non_valido("attributo sconosciuto data-colore"));
}

TEST(Valida, AvvisiNellOrdineTrovato) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    pagina(cartella, "rete",
           "<script onclick=\"x()\"></script><a href=\"https://example.org/\">x</a>"
           "<!-- <iframe src=\"https://example.org/\"></iframe> -->");
    const auto tema = valida_tema(cartella);
    ASSERT_TRUE(tema.has_value()) << tema.error().testo();
    EXPECT_EQ(tema->avvisi, (std::vector<std::string>{
                                "rete: elemento script da rimuovere nel runtime",
                                "rete: attributo onclick da rimuovere nel runtime",
                                "rete: risorsa https://example.org/ non locale da rimuovere nel runtime",
                            }));
}

TEST(Valida, RisorseLocaliENon) {
    struct Caso {
        std::string html;
        std::vector<std::string> avvisi;
    };
    const Caso casi[] = {
        {"<a href=\"#sopra\"></a><img src=\"lumora://tema/risorse/logo.png\"><img src=\"risorse/x.png\">", {}},
        {"<img src=\"../x.png\">", {"fine: risorsa ../x.png non locale da rimuovere nel runtime"}},
        {"<img src=\"/x.png\">", {"fine: risorsa /x.png non locale da rimuovere nel runtime"}},
        {"<a href=\"x:y\"></a>", {"fine: risorsa x:y non locale da rimuovere nel runtime"}},
        {"<a href=\"\"></a><a href></a>",
         {"fine: risorsa  non locale da rimuovere nel runtime", "fine: risorsa  non locale da rimuovere nel runtime"}},
        {"<p STYLE=\"x\" onLoad=\"y\"></p><object></object><embed srcdoc=\"z\">",
         {"fine: attributo style da rimuovere nel runtime", "fine: attributo onload da rimuovere nel runtime",
          "fine: elemento object da rimuovere nel runtime", "fine: elemento embed da rimuovere nel runtime",
          "fine: attributo srcdoc da rimuovere nel runtime"}},
    };
    for (const Caso& caso : casi) {
        prova::Temi temi;
        const fs::path cartella = temi.copia("t");
        pagina(cartella, "fine", caso.html);
        const auto tema = valida_tema(cartella);
        ASSERT_TRUE(tema.has_value()) << caso.html << ": " << tema.error().testo();
        EXPECT_EQ(tema->avvisi, caso.avvisi) << caso.html;
    }
}

TEST(Valida, FileIgnorati) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    prova::scrivi(cartella / "pagine" / "nota.txt", "x");
    prova::scrivi(cartella / "pagine" / "extra.HTML", "<p data-colore></p>");
    prova::scrivi(cartella / "testi" / "leggimi.txt", "= rotto");
    prova::scrivi(cartella / "testi" / "de.FTL", "= rotto");
    const auto tema = valida_tema(cartella);
    EXPECT_TRUE(tema.has_value()) << tema.error().testo();
}

TEST(Valida, IlTemaPredefinitoNonDaAvvisi) {
    const auto scelto = scegli_tema("", std::nullopt, fs::path(LUMORA_TEMPLATE_FIXTURE) / ".." / ".." / ".." / "temi");
    ASSERT_TRUE(scelto.has_value()) << scelto.error().testo();
    EXPECT_TRUE(scelto->avvisi.empty());
    EXPECT_TRUE(scelto->tema.avvisi.empty()) << ::testing::PrintToString(scelto->tema.avvisi);
    EXPECT_EQ(scelto->tema.passi.primo_avvio.pagine,
              (std::vector<std::string>{"ciao", "account", "aspetto", "privacy", "aggiornamenti", "pronto"}));
}
