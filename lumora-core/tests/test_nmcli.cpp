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

// Only nmcli's own words tell why an activation failed: every place where it quotes one of the
// given names is cut out, each stream is read line by line, and a phrase counts only inside one
// of the pieces left.
TEST(LetturaTerse, FallimentoDellAttivazione) {
    using F = FallimentoAttivazione;
    struct Caso {
        std::string ssid, uscita, errore;
        F atteso;
    };
    const Caso casi[] = {
        {"Casa", "", "Error: Connection activation failed: (7) Secrets were required, but not provided.", F::password_errata},
        {"Casa", "Error: 802-11-wireless-security.psk: property is invalid.", "", F::password_errata},
        {"Casa", "", "Error: No network with SSID 'Casa' found.", F::rete_non_trovata},
        {"Casa", "", "No network with SSID", F::rete_non_trovata},
        {"Casa", "", "Error: something else", F::altro},
        {"Casa", "", "", F::altro},
        // A name cut out of nmcli's words, alone or as its profile.
        {"Secrets were required", "", "Error: No network with SSID 'Secrets were required' found.", F::rete_non_trovata},
        {"No network with SSID", "Connection 'lumora-No network with SSID' failed.\r\n", "", F::altro},
        // A name holding quotes is cut whole, wherever it ends.
        {"a' Secrets were required '", "", "Error: No network with SSID 'a' Secrets were required '' found.",
         F::rete_non_trovata},
        // An unquoted piece of nmcli's words is never a name, even when it equals one.
        {"Secrets", "", "Error: Connection activation failed: Secrets were required, but not provided.", F::password_errata},
        // The password's phrases come first.
        {"Casa", "No network with SSID\n", "Secrets were required\n", F::password_errata},
        // Each stream keeps its own lines: the end of one and the start of the other make no phrase.
        {"Casa", "Secrets were", " required", F::altro},
        {"Casa", "", "No network\nwith SSID", F::altro},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(fallimento_attivazione(caso.uscita, caso.errore, {caso.ssid, "lumora-" + caso.ssid}), caso.atteso)
            << caso.ssid << " | " << caso.uscita << " | " << caso.errore;
}
