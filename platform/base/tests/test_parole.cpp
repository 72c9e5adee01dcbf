// Words, lines and trimming of byte text: the choices a reader of a line format makes, each
// against the texts where they differ.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/parole.hpp"

namespace {

using V = std::vector<std::string_view>;
using base::RigheVuote;
using base::RitornoCarrello;

struct CasoRighe {
    const char* nome;
    std::string testo;
    base::OpzioniRighe opzioni;
    V attese;
};

TEST(Righe, OgniSceltaSuiTestiDoveConta) {
    constexpr base::OpzioniRighe predefinite{};
    constexpr base::OpzioniRighe a_fine{.ritorno = RitornoCarrello::a_fine_riga};
    constexpr base::OpzioniRighe tenuto{.ritorno = RitornoCarrello::tenuto};
    constexpr base::OpzioniRighe senza_vuote{.vuote = RigheVuote::saltate};
    const std::vector<CasoRighe> casi = {
        {"testo vuoto", "", predefinite, {}},
        {"testo vuoto, ritorni tenuti", "", tenuto, {}},
        {"ultima riga senza a capo", "a\nb", predefinite, {"a", "b"}},
        {"nessuna riga dopo l'ultimo a capo", "a\n", predefinite, {"a"}},
        {"un solo a capo", "\n", predefinite, {""}},
        {"righe vuote in mezzo e alla fine", "\n\na\n\n", predefinite, {"", "", "a", ""}},
        {"righe vuote saltate", "\n\na\n\n", senza_vuote, {"a"}},
        {"ritorno prima dell'a capo", "a\r\nb\r\n", predefinite, {"a", "b"}},
        {"ritorno che chiude il testo", "a\r\nb\r", predefinite, {"a", "b\r"}},
        {"ritorno che chiude il testo, a fine riga", "a\r\nb\r", a_fine, {"a", "b"}},
        {"ritorni tenuti", "a\r\nb\r", tenuto, {"a\r", "b\r"}},
        {"solo il ritorno accanto all'a capo", "a\r\r\n", predefinite, {"a\r"}},
        {"ritorno dentro la riga", "a\rb\n", a_fine, {"a\rb"}},
        {"riga fatta del solo ritorno", "\r\nx", predefinite, {"", "x"}},
        {"riga fatta del solo ritorno, vuote saltate", "\r\nx", senza_vuote, {"x"}},
        {"ritorno tenuto non svuota la riga", "\r\n", {.ritorno = RitornoCarrello::tenuto, .vuote = RigheVuote::saltate},
         {"\r"}},
        {"ritorno finale da solo", "\r", predefinite, {"\r"}},
        {"ritorno finale da solo, a fine riga e vuote saltate", "\r",
         {.ritorno = RitornoCarrello::a_fine_riga, .vuote = RigheVuote::saltate}, {}},
        {"byte NUL e non ASCII restano", std::string("\0\xC3\xA8\n", 4), predefinite, {std::string_view("\0\xC3\xA8", 3)}},
    };
    for (const auto& caso : casi) EXPECT_EQ(base::righe(caso.testo, caso.opzioni), caso.attese) << caso.nome;
}

TEST(Righe, LeRigheSonoVisteNelTesto) {
    const std::string testo = "uno\r\ndue";
    const auto r = base::righe(testo);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].data(), testo.data());
    EXPECT_EQ(r[1].data(), testo.data() + 5);
}

TEST(Rifila, SpaziAsciiOInsiemeDato) {
    EXPECT_EQ(base::rifila(" \t\v\f\r\nvalore con spazi \n"), "valore con spazi");
    EXPECT_EQ(base::rifila(" \t \n"), "");
    EXPECT_EQ(base::rifila(""), "");
    EXPECT_EQ(base::rifila("x"), "x");
    EXPECT_EQ(base::rifila("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no Unicode white space here
    EXPECT_EQ(base::rifila("\vx ", " \t"), "\vx");
}

TEST(Parole, SeparatoriRipetutiEAiBordi) {
    EXPECT_EQ(base::parole("  uno\t due\n", base::spazi_ascii), (V{"uno", "due"}));
    EXPECT_EQ(base::parole("", base::spazi_ascii), V{});
    EXPECT_EQ(base::parole("a::b:", ":"), (V{"a", "b"}));
}

}  // namespace
