// UTF-8 checking and lossy reading: the boundaries where a decoder usually goes wrong.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace {

#define FFFD "\xEF\xBF\xBD"

struct Caso {
    const char* nome;
    std::string byte;
    std::string sostituito;  // equal to `byte` when the bytes are valid
};

TEST(Utf8, ValiditaESostituzione) {
    const std::vector<Caso> casi = {
        {"vuoto", "", ""},
        {"ASCII con NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"due, tre e quattro byte", "\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"estremi validi", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"continuazione isolata", "a\x80" "b", "a" FFFD "b"},
        {"forma lunga di due byte", "\xC0\xAF", FFFD FFFD},
        {"forma lunga di tre byte", "\xE0\x9F\xBF", FFFD FFFD FFFD},
        {"forma lunga di quattro byte", "\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD},
        {"surrogato", "\xED\xA0\x80", FFFD FFFD FFFD},
        {"oltre U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
        {"byte F5 e FF", "\xF5\xFF", FFFD FFFD},
        // A cut sequence is one replacement, and the byte that cut it is read on its own.
        {"sequenza troncata dalla fine", "a\xE2\x82", "a" FFFD},
        {"sequenza interrotta da ASCII", "\xF0\x9F\x98" "a", FFFD "a"},
        {"sequenza interrotta da un inizio", "\xE2\x82\xC3\xA8", FFFD "\xC3\xA8"},
        {"quattro byte troncati dalla fine", "\xF0\x9F\x98", FFFD},
        {"continuazioni isolate", "\x80\xBF\x80", FFFD FFFD FFFD},
        {"inizio seguito da una continuazione fuori intervallo", "\xE0\x80" "a", FFFD FFFD "a"},
        {"surrogato troncato", "\xED\xBF", FFFD FFFD},
        {"oltre U+10FFFF troncato", "\xF4\x90", FFFD FFFD},
        {"byte C0 e C1", "\xC0\xC1" "a", FFFD FFFD "a"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(base::utf8_con_sostituzione(caso.byte), caso.sostituito);
        EXPECT_EQ(base::utf8_valido(caso.byte), caso.byte == caso.sostituito);
        EXPECT_TRUE(base::utf8_valido(base::utf8_con_sostituzione(caso.byte)));
        EXPECT_EQ(base::lunghezza_con_sostituzione(caso.byte), caso.sostituito.size());
    }
}

// The decoder that the trimming and the user-name suggestion walk with: a code point and its
// length, and an ill-formed piece read whole as one U+FFFD, as the lossy reading replaces it.
TEST(Utf8, DecodificaESpazi) {
    struct CasoCodice {
        std::string byte;
        char32_t codice;
        std::size_t lunghezza;
    };
    const CasoCodice codici[] = {
        {"a", U'a', 1},
        {"\xC3\xA8", U'\u00E8', 2},
        {"\xE2\x80\x83", U'\u2003', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xE0\x80\xA0", 0xFFFD, 1},  // an overlong space is no space
        {"\xE2\x82" "a", 0xFFFD, 2},
        {"\xF0\x9F\x98", 0xFFFD, 3},
    };
    for (const auto& c : codici)
        EXPECT_EQ(base::decodifica_utf8(c.byte, 0), std::make_pair(c.codice, c.lunghezza)) << c.byte;

    EXPECT_EQ(base::rifila_spazi("\xC2\xA0 \t Disco\xE2\x80\x83Uno\xE3\x80\x80\n"), "Disco\xE2\x80\x83Uno");
    EXPECT_EQ(base::rifila_spazi(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // zero width space is not White_Space
    EXPECT_EQ(base::rifila_spazi("\xC2\x85\xE2\x80\xA8"), "");
    EXPECT_EQ(base::rifila_spazi(" \xE2\x82 "), "\xE2\x82");  // ill-formed bytes are no space
}

// Words at Unicode white space; an ill-formed piece never swallows the space after it.
TEST(Utf8, ParoleEControlli) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(base::parole_unicode(""), V{});
    EXPECT_EQ(base::parole_unicode(" \t "), V{});
    EXPECT_EQ(base::parole_unicode("uno\xE3\x80\x80" "due  tre\n"), (V{"uno", "due", "tre"}));
    EXPECT_EQ(base::parole_unicode("a\xE2\x82 b"), (V{"a\xE2\x82", "b"}));

    EXPECT_FALSE(base::ha_controlli("Mario Rossi \xC2\xA0\xC3\xA8"));
    EXPECT_TRUE(base::ha_controlli(std::string("a\0b", 3)));
    EXPECT_TRUE(base::ha_controlli("a\x7F"));
    EXPECT_TRUE(base::ha_controlli("a\xC2\x85"));
    EXPECT_TRUE(base::ha_controlli("a\xC2\x9F"));
    EXPECT_FALSE(base::ha_controlli("a\xC2"));
}

}  // namespace
