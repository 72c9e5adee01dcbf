// The service's method table against the two other lists of methods: lumora-core's permission
// table by mode, which the wizard checks before it calls, and the page runtime's bridge, which
// refuses any other name before it leaves the page.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "lumora/modalita.hpp"
#include "metodi/metodi.hpp"

using namespace lumora;

namespace {

std::set<std::string> nomi_tabella() {
    std::set<std::string> nomi;
    for (const auto& metodo : metodi::tabella_metodi) nomi.emplace(metodo.nome);
    return nomi;
}

// The quoted names of the bridge's `export const metodi = Object.freeze([...])`.
std::set<std::string> nomi_ponte() {
    std::ifstream file(LUMORA_PONTE_JS);
    std::stringstream testo;
    testo << file.rdbuf();
    const std::string js = testo.str();
    std::smatch elenco;
    const std::regex forma(R"(export const metodi = Object\.freeze\(\[([^\]]*)\]\))");
    if (!std::regex_search(js, elenco, forma)) return {};
    std::set<std::string> nomi;
    const std::string corpo = elenco[1].str();
    const std::regex nome(R"('([^']*)')");
    for (std::sregex_iterator it(corpo.begin(), corpo.end(), nome), fine; it != fine; ++it) nomi.insert((*it)[1].str());
    return nomi;
}

TEST(TabellaMetodi, UgualeAllaTabellaDeiPermessi) {
    std::set<std::string> permessi(nomi_metodi.begin(), nomi_metodi.end());
    EXPECT_EQ(nomi_tabella(), permessi);
    EXPECT_EQ(metodi::tabella_metodi.size(), nomi_tabella().size()) << "a name is in the table twice";
    for (const auto& metodo : metodi::tabella_metodi) {
        EXPECT_NE(metodo.gestore, nullptr) << metodo.nome;
        EXPECT_EQ(metodi::trova_metodo(metodo.nome), &metodo) << metodo.nome;
        for (auto modalita : {Modalita::installer, Modalita::primo_avvio})
            EXPECT_EQ(metodo.ammesso(modalita), permesso(modalita, metodo.nome))
                << metodo.nome << " in " << nome_modalita(modalita);
    }
}

TEST(TabellaMetodi, UgualeAiMetodiDelPonte) {
    const auto ponte = nomi_ponte();
    ASSERT_FALSE(ponte.empty()) << "no method list found in " << LUMORA_PONTE_JS;
    EXPECT_EQ(nomi_tabella(), ponte);
}

TEST(TabellaMetodi, NomiConfrontatiByteperByte) {
    for (const char* nome : {"", "Versione", "versione ", "info-sistema", "install"})
        EXPECT_EQ(metodi::trova_metodo(nome), nullptr) << nome;
    EXPECT_EQ(metodi::trova_metodo(std::string_view("versione\0", 9)), nullptr);
}

}  // namespace
