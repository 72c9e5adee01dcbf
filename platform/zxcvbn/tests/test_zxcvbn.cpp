#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "zxcvbn/zxcvbn.hpp"

namespace {

// Hand-picked cases for each kind of pattern and for the corners of the search, beside the
// generated corpus.
const std::vector<std::string> casi_scelti{
    "a", "ñ", "password", "Password", "PASSWORD", "passworD", "PaSsWoRd", "drowssap", "Drowssap",
    "p@ssw0rd", "P4$$w0rd", "1ove", "|ove", "7est", "s3cr3t", "l33t", "ciao1", "c1tt4", "r0m4",
    "|1|1|1|1", "7r1|ck", "<0mpu73r", "[0[4[0|4", "!1|7!1|7", "b4ll00n$", "$5$5$5", "4@8({[<3691!|70$5+%2",
    "zxcvbnm", "qwertyuiop", "QWERTY", "!QAZ2wsx", "1qaz2wsx", "zaq1@WSX", "7894561230", "147369", "0147",
    "aaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "abcabc", "abcabcabcabc", "aabaab", "aabaabaabaab",
    "ciaociaociao", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
    "abcdef", "fedcba", "13579", "97531", "acegik", "ABCDEF", "zyxwv", "αβγδε", "абвгд", "😀😁😂🤣",
    "1991", "2016", "2019", "2020", "1900", "19991231", "311299", "1/1/91", "01.01.1991", "1991-12-31",
    "1 1 1991", "12_31_99", "2015_06_04", "1111", "11111991", "1234", "00000000",
    "città", "caffè", "perché", "università", "Pelè2003", "ìàsévp", "8T\\)Rq)z", "Città", "CITTÀ", "cittÀ",
    "correct horse battery staple", "Tr0ub4dor&3", "gattonero", "mario1985", "qK9!x2z",
    "\xe2\x84\xaa" "elvin",  // the Kelvin sign lower-cases to k
    "héllo wörld", "Ünïcödé", "日本語のパスワード", "пароль", "κωδικός",
    "tab\there", "a\tb\tc", "1\t1\t1991",
};

TEST(Zxcvbn, PunteggiUgualiAlRiferimento) {
    std::vector<zxcvbn::prova::Password> tutte;
    for (const auto& p : casi_scelti) tutte.push_back({"scelti", p});
    for (auto& p : zxcvbn::prova::corpus(30)) tutte.push_back(std::move(p));
    std::vector<std::string> testi;
    for (const auto& p : tutte) testi.push_back(p.testo);

    auto risposte = zxcvbn::prova::chiedi_al_riferimento(testi, LUMORA_PYTHON3);
    ASSERT_TRUE(risposte) << "the reference (" LUMORA_PYTHON3 " with python3-zxcvbn) did not answer";
    for (std::size_t k = 0; k < tutte.size(); ++k) {
        const auto nostra = zxcvbn::valuta(std::string_view(tutte[k].testo));
        const auto& sua = (*risposte)[k];
        EXPECT_EQ(nostra.punteggio, sua.punteggio) << tutte[k].gruppo << ": " << tutte[k].testo;
        // The reference computes in decimal arithmetic: allow the last digits of a double.
        EXPECT_NEAR(nostra.tentativi / sua.tentativi, 1.0, 1e-9) << tutte[k].gruppo << ": " << tutte[k].testo
                                                                   << " " << nostra.tentativi << " " << sua.tentativi;
    }
}

// The Python port fails on an empty password; the reference answers one guess.
TEST(Zxcvbn, PasswordVuota) {
    const auto vuota = zxcvbn::valuta(std::string_view(""));
    EXPECT_EQ(vuota.tentativi, 1);
    EXPECT_EQ(vuota.punteggio, 0);
}

TEST(Zxcvbn, PunteggioAiDueLatiDiOgniSoglia) {
    struct Caso {
        double tentativi;
        int punteggio;
    };
    const Caso casi[] = {
        {1, 0},          {1004.9, 0},     {1005, 1},       {1e6 + 4.5, 1},   {1e6 + 5, 2},
        {1e8 + 4, 2},    {1e8 + 5, 3},    {1e10 + 4, 3},   {1e10 + 5, 4},    {1e300, 4},
        {INFINITY, 4},
    };
    for (const auto& caso : casi) EXPECT_EQ(zxcvbn::punteggio(caso.tentativi), caso.punteggio) << caso.tentativi;
}

// One code point is one character, whatever its UTF-8 or UTF-16 length. The JavaScript
// reference counts UTF-16 units, so it takes an emoji outside the Basic Multilingual Plane for
// two unknown characters (100 guesses where this library and the Python port say 11); the
// choice here is code points, as the rest of the system counts characters.
TEST(Zxcvbn, UnPuntoDiCodiceEUnCarattere) {
    const auto n_tilde = zxcvbn::valuta(std::string_view("\xc3\xb1"));
    const auto emoji = zxcvbn::valuta(std::string_view("\xf0\x9f\x98\x80"));
    const auto ascii = zxcvbn::valuta(std::string_view("#"));
    EXPECT_EQ(emoji.tentativi, n_tilde.tentativi);
    EXPECT_EQ(emoji.tentativi, ascii.tentativi);
    EXPECT_EQ(zxcvbn::valuta(std::string_view("\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1")).tentativi,
              zxcvbn::valuta(std::string_view("####")).tentativi);
    // Each maximal ill-formed subpart is one replacement character, never a failure.
    EXPECT_EQ(zxcvbn::punti_codice("\xff" "a\xc3"), std::u32string(U"\uFFFDa\uFFFD"));
    EXPECT_EQ(zxcvbn::punti_codice("\xed\xa0\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"));  // a surrogate
    EXPECT_EQ(zxcvbn::punti_codice("\xc0\xaf"), std::u32string(U"\uFFFD\uFFFD"));           // overlong
    EXPECT_EQ(zxcvbn::punti_codice("a\xe2\x82"), std::u32string(U"a\uFFFD"));                 // cut short
    // Digits are the ASCII ones, as in the JavaScript reference (the Python port takes any
    // decimal digit for one): fullwidth １２３ is a sequence of letters, like бвг.
    EXPECT_EQ(zxcvbn::valuta(std::string_view("\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93")).tentativi,
              zxcvbn::valuta(std::string_view("бвг")).tentativi);
    EXPECT_EQ(zxcvbn::valuta(std::string_view("\xff\xfe")).tentativi, zxcvbn::valuta(std::u32string_view(U"\uFFFD\uFFFD")).tentativi);
}

}  // namespace
