// The service's method table and the page runtime's bridge against lumora-core's one
// description of the methods: the table dispatches exactly the described methods, by mode, and
// the bridge, which refuses any other name before it leaves the page, lists the same names.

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

std::set<std::string> nomi_descritti() {
    std::set<std::string> nomi;
    for (const auto& descrizione : metodi_servizio) nomi.emplace(descrizione.nome);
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

TEST(TabellaMetodi, UgualeAllaDescrizione) {
    ASSERT_EQ(metodi::tabella_metodi.size(), metodi_servizio.size());
    EXPECT_EQ(nomi_descritti().size(), metodi_servizio.size()) << "a name is described twice";
    for (const auto& descrizione : metodi_servizio) {
        const metodi::Metodo* metodo = metodi::trova_metodo(descrizione.nome);
        ASSERT_NE(metodo, nullptr) << descrizione.nome;
        EXPECT_NE(metodo->gestore, nullptr) << descrizione.nome;
        EXPECT_EQ(metodo->nome(), descrizione.nome);
        for (auto modalita : {Modalita::installer, Modalita::primo_avvio})
            EXPECT_EQ(metodo->ammesso(modalita), permesso(modalita, descrizione.nome))
                << descrizione.nome << " in " << nome_modalita(modalita);
    }
}

TEST(TabellaMetodi, UgualeAiMetodiDelPonte) {
    const auto ponte = nomi_ponte();
    ASSERT_FALSE(ponte.empty()) << "no method list found in " << LUMORA_PONTE_JS;
    EXPECT_EQ(ponte, nomi_descritti());
}

TEST(TabellaMetodi, NomiConfrontatiByteperByte) {
    for (const char* nome : {"", "Versione", "versione ", "info-sistema", "install"})
        EXPECT_EQ(metodi::trova_metodo(nome), nullptr) << nome;
    EXPECT_EQ(metodi::trova_metodo(std::string_view("versione\0", 9)), nullptr);
}

}  // namespace
