// The reader of nmcli's terse output: fields, escapes and lines. What hostile Wi-Fi names do to
// the list is tested on the `reti` method, where the reply is seen whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumora/nmcli.hpp"

using namespace lumora;

TEST(LetturaTerse, CampiEscapeERighe) {
    using Campi = std::vector<std::vector<std::string>>;
    struct Caso {
        std::string testo;
        Campi atteso;
    };
    const Caso casi[] = {
        {"Caf\\:e:70:WPA2:yes\n", {{"Caf:e", "70", "WPA2", "yes"}}},
        {"a\\\\:b\\x\n", {{"a\\", "bx"}}},
        {"fine\\", {{"fine\\"}}},
        {"a:\r\n\nb", {{"a", ""}, {""}, {"b"}}},
        {"", {}},
    };
    for (const auto& caso : casi) EXPECT_EQ(leggi_terse(caso.testo), caso.atteso) << caso.testo;

    struct Segnale {
        std::string campo;
        unsigned atteso;
    };
    const Segnale segnali[] = {{"+7", 7}, {"70", 70}, {"100", 100}, {"255", 100}, {"256", 0}, {"-5", 0},
                               {"", 0},   {"+", 0},   {"7a", 0},    {"0099", 99}, {"99999999999999999999", 0}};
    for (const auto& s : segnali) EXPECT_EQ(segnale_da_campo(s.campo), s.atteso) << s.campo;
}

// Bytes that are not UTF-8 never reach the reply as a name, also when a caller passes them raw.
TEST(LetturaTerse, NomiNonTestoNonSonoReti) {
    EXPECT_EQ(reti_da_nmcli("Caf\xE9:70:WPA2:no\nBar:10:--:yes\n"),
              (std::vector<ReteWifi>{{"Bar", 10, false, true}}));
    EXPECT_FALSE(ssid_valido("Caf\xE9"));
    EXPECT_TRUE(ssid_valido("Caf\xC3\xA9"));
}
