#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cartella_temporanea.hpp"
#include "lumora/primo_avvio.hpp"

using namespace lumora;

namespace {

// The code of a refusal; nothing when the value passes.
std::optional<std::string> codice(const lumora::Verdetto& verdetto) {
    if (verdetto) return std::nullopt;
    return verdetto.error();
}


std::string fixture(const std::string& nome) { return prova::leggi(std::string(LUMORA_CORE_FIXTURE "/primo_avvio/") + nome); }

const std::string passwd =
    "root:x:0:0::/root:/bin/bash\n"
    "sddm:x:964:964:SDDM:/var/lib/sddm:/usr/bin/nologin\n"
    "corto:x:1001:1001::/home/corto\n"           // six fields
    "strano:x:mille:1001::/home/strano:/bin/sh\n"  // no number
    "strano:x:1002:1002::/home/strano:/bin/sh\n"   // the second line of that name counts
    "piu:x:+1004:1004::/home/piu:/bin/sh\n"        // one leading plus is allowed,
    "piupiu:x:++1006:1::/:/bin/sh\n"               // not two,
    "piumeno:x:+-1007:1::/:/bin/sh\n"
    "meno:x:-1:1::/:/bin/sh\n"                     // no minus,
    "spazio:x: 1005:1005::/home/spazio:/bin/sh\n"  // no blank
    "piuspazio:x:+ 1008:1::/:/bin/sh\n"
    "dentro:x:10+09:1::/:/bin/sh\n"
    "piuenorme:x:+4294967296:1::/:/bin/sh\n"
    "piumassimo:x:+4294967295:1::/:/bin/sh\n"
    "windows:x:1003:1003::/home/windows:/bin/sh\r\n"
    "enorme:x:4294967296:1::/:/bin/sh\n"
    "massimo:x:4294967295:1::/:/bin/sh\n"
    "segno:x:+:1::/:/bin/sh\n"
    "anna:x:1000:1000:Anna:/home/anna:/bin/bash";

TEST(PrimoAvvio, RicercaDegliAccount) {
    struct Caso {
        const char* nome;
        std::optional<std::uint32_t> uid;
    } casi[] = {
        {"root", 0},        {"sddm", 964},   {"anna", 1000}, {"strano", 1002},
        {"windows", 1003},  {"corto", std::nullopt},         {"enorme", std::nullopt},
        {"massimo", 4294967295u},            {"segno", std::nullopt},
        {"piu", 1004},      {"piupiu", std::nullopt},        {"piumeno", std::nullopt},
        {"meno", std::nullopt}, {"spazio", std::nullopt},    {"piuspazio", std::nullopt},
        {"dentro", std::nullopt}, {"piuenorme", std::nullopt}, {"piumassimo", 4294967295u},
        {"ann", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& caso : casi) EXPECT_EQ(uid_account(passwd, caso.nome), caso.uid) << caso.nome;
    EXPECT_EQ(uid_account("", "root"), std::nullopt);
}

TEST(PrimoAvvio, MembriDiWheel) {
    struct Caso {
        const char* group;
        const char* nome;
        bool membro;
    } casi[] = {
        {"wheel:x:998:anna\n", "anna", true},
        {"wheel:x:998:root,anna,bruno\n", "anna", true},
        {"wheel:x:998:annabella\n", "anna", false},
        {"wheel:x:998:\n", "anna", false},
        {"wheel:x:998:anna:extra\n", "anna", false},
        {"Wheel:x:998:anna\n", "anna", false},
        {"users:x:100:anna\nwheel:x:998:bruno\n", "anna", false},
        {"root:x:0:\r\nwheel:x:998:anna\r\n", "anna", true},
        // A last line without its line feed loses its carriage return too.
        {"root:x:0:\r\nwheel:x:998:bruno,anna\r", "anna", true},
        {"wheel:x:998:anna\r", "anna", true},
        {"", "anna", false},
    };
    for (const auto& caso : casi) EXPECT_EQ(membro_wheel(caso.group, caso.nome), caso.membro) << caso.group;
}

TEST(PrimoAvvio, RigheSimulateDegliAccount) {
    const Account anna{"Anna Rossi", "anna", "segretissima", false};
    EXPECT_EQ(passwd_con_account("root:x:0:0::/root:/bin/bash\n", anna),
              "root:x:0:0::/root:/bin/bash\nanna:x:1000:1000:Anna Rossi:/home/anna:/bin/bash\n");
    // A last line without its line feed keeps its own line.
    EXPECT_EQ(passwd_con_account("root:x:0:0::/root:/bin/bash", anna),
              "root:x:0:0::/root:/bin/bash\nanna:x:1000:1000:Anna Rossi:/home/anna:/bin/bash\n");
    EXPECT_EQ(passwd_con_account("", Account{"", "bruno", "segretissima", true}),
              "bruno:x:1000:1000::/home/bruno:/bin/bash\n");

    struct Caso {
        const char* prima;
        const char* dopo;
    } casi[] = {
        {"", "wheel:x:998:anna\n"},
        {"root:x:0:", "root:x:0:\nwheel:x:998:anna\n"},
        {"root:x:0:\nwheel:x:998:\nusers:x:100:\n", "root:x:0:\nwheel:x:998:anna\nusers:x:100:\n"},
        {"wheel:x:10:bruno\n", "wheel:x:10:bruno,anna\n"},
        {"wheel:x:10:bruno,anna\n", "wheel:x:10:bruno,anna\n"},
        {"wheel:x:10:annabella\n", "wheel:x:10:annabella,anna\n"},
        // Not a four-field wheel line: left alone, and a real one is added.
        {"wheel:x:10\n", "wheel:x:10\nwheel:x:998:anna\n"},
        {"root:x:0:\r\nwheel:x:10:bruno\r\n", "root:x:0:\r\nwheel:x:10:bruno,anna\n"},
        {"a:x:1:\n\nb:x:2:\n", "a:x:1:\n\nb:x:2:\nwheel:x:998:anna\n"},
    };
    for (const auto& caso : casi) {
        const std::string dopo = group_con_wheel(caso.prima, "anna");
        EXPECT_EQ(dopo, caso.dopo) << caso.prima;
        EXPECT_EQ(group_con_wheel(dopo, "anna"), dopo) << "the member is added once: " << caso.prima;
        EXPECT_TRUE(membro_wheel(dopo, "anna")) << caso.prima;
    }
}

TEST(PrimoAvvio, VerificaDellAccount) {
    using Codice = std::optional<std::string>;
    const Codice passa = std::nullopt;
    struct Caso {
        const char* nome;
        Account account;
        Codice atteso;
    } casi[] = {
        {"valido", {"Anna Rossi", "anna", "segretissima", true}, passa},
        {"nome_vuoto", {"", "anna", "segretissima", false}, passa},
        {"nome_256", {std::string(256, 'x'), "anna", "segretissima", false}, passa},
        {"nome_accentato", {"Nicolò Ñandú", "nicolo", "segretissima", false}, passa},
        {"password_con_due_punti", {"", "anna", "segreta:issima", false}, passa},
        {"nome_257", {std::string(257, 'x'), "anna", "segretissima", false}, "account_non_valido"},
        {"nome_due_punti", {"Anna:Rossi", "anna", "segretissima", false}, "account_non_valido"},
        {"nome_tab", {"Anna\tRossi", "anna", "segretissima", false}, "account_non_valido"},
        {"nome_a_capo", {"Anna\n", "anna", "segretissima", false}, "account_non_valido"},
        {"nome_del", {"Anna\x7f", "anna", "segretissima", false}, "account_non_valido"},
        {"nome_c1", {"Anna\xc2\x85", "anna", "segretissima", false}, "account_non_valido"},
        {"nome_c1_ultimo", {"Anna\xc2\x9f", "anna", "segretissima", false}, "account_non_valido"},
        {"nome_nbsp", {"Anna\xc2\xa0Rossi", "anna", "segretissima", false}, passa},
        {"utente_maiuscolo", {"", "Anna", "segretissima", false}, "nome_utente_non_valido"},
        {"utente_riservato", {"", "root", "segretissima", false}, "nome_utente_riservato"},
        {"password_7", {"", "anna", "segreta", false}, "password_corta"},
        {"password_nul", {"", "anna", std::string("segreta\0issima", 14), false}, "account_non_valido"},
        {"password_a_capo", {"", "anna", "segreta\nissima", false}, "account_non_valido"},
        {"password_ritorno", {"", "anna", "segreta\rissima", false}, "account_non_valido"},
        // The user name is checked before the password, the password before the full name.
        {"ordine", {"a:b", "Anna", "corta", false}, "nome_utente_non_valido"},
        {"ordine_password", {"a:b", "anna", "corta", false}, "password_corta"},
    };
    for (const auto& caso : casi) EXPECT_EQ(codice(verifica_account(caso.account)), caso.atteso) << caso.nome;
}

TEST(PrimoAvvio, UnioneDeiFileJson) {
    const Preferenze p{Desktop::dms, Tema::chiaro, true, true, false, false, false};
    // Members of other programs are kept, sorted, with their nesting.
    EXPECT_EQ(impostazioni_dms(fixture("settings.json"), p), fixture("settings_unita.json"));
    EXPECT_EQ(impostazioni_dms(std::nullopt, p), "{\n  \"useAutoLocation\": true,\n  \"weatherEnabled\": true\n}");
    EXPECT_EQ(sessione_dms(std::nullopt, p), "{\n  \"isLightMode\": true\n}");
    Preferenze scuro = p;
    scuro.tema = Tema::scuro;
    EXPECT_EQ(sessione_dms("{\"isLightMode\":true,\"wallpaperPath\":\"/a\"}", scuro),
              "{\n  \"isLightMode\": false,\n  \"wallpaperPath\": \"/a\"\n}");
    EXPECT_EQ(sessione_dms("  {}\n", scuro), "{\n  \"isLightMode\": false\n}");

    const ErroreMetodo non_valide = ErroreMetodo::di("parametri", "preferenze_esistenti_non_valide");
    const std::string profondo = std::string(100000, '[') + std::string(100000, ']');
    const std::string oggetto_profondo = "{\"a\":" + profondo + "}";
    for (std::string testo : {std::string(), std::string(" \n\t"), std::string("[]"), std::string("\"testo\""),
                              std::string("3"), std::string("null"), std::string("true"), std::string("{\"a\":"),
                              std::string("{} {}"), std::string("{\"a\":1,}"), oggetto_profondo}) {
        EXPECT_EQ(unisci_json(testo, {{"x", 1}}), std::unexpected(non_valide)) << testo.substr(0, 20);
    }
}

TEST(PrimoAvvio, FileScrittiInteri) {
    struct Caso {
        Preferenze p;
        const char* preset;
        const char* noctalia;
    } casi[] = {
        {{Desktop::dms, Tema::scuro, false, false, false, false, false},
         "{\n  \"lockScreenShowPowerActions\": false\n}\n",
         "[theme]\nmode = \"dark\"\n\n[weather]\nenabled = false\n\n[location]\nauto_locate = false\n"},
        {{Desktop::noctalia, Tema::chiaro, true, true, true, true, true},
         "{\n  \"lockScreenShowPowerActions\": true\n}\n",
         "[theme]\nmode = \"light\"\n\n[weather]\nenabled = true\n\n[location]\nauto_locate = true\n"},
        {{Desktop::dms, Tema::scuro, true, false, false, false, false},
         "{\n  \"lockScreenShowPowerActions\": false\n}\n",
         "[theme]\nmode = \"dark\"\n\n[weather]\nenabled = true\n\n[location]\nauto_locate = false\n"},
    };
    for (const auto& caso : casi) {
        EXPECT_EQ(preset_dms(caso.p), caso.preset);
        EXPECT_EQ(toml_noctalia(caso.p), caso.noctalia);
    }
    EXPECT_EQ(testo_connettivita.size(), 29u);

    EXPECT_EQ(stato_sddm("anna", Desktop::dms),
              "[Last]\nUser=anna\nSession=/usr/share/wayland-sessions/lumora-niri-dms.desktop\n");
    EXPECT_EQ(stato_sddm("anna", Desktop::noctalia),
              "[Last]\nUser=anna\nSession=/usr/share/wayland-sessions/lumora-niri-noctalia.desktop\n");
    EXPECT_EQ(autologin_sddm("bruno", Desktop::noctalia),
              "[Autologin]\nUser=bruno\nSession=lumora-niri-noctalia.desktop\nRelogin=false\n");
    EXPECT_EQ(percorso_impostazioni_dms("anna"), "home/anna/.config/DankMaterialShell/settings.json");
    EXPECT_EQ(percorso_sessione_dms("anna"), "home/anna/.local/state/DankMaterialShell/session.json");
    EXPECT_EQ(percorso_noctalia("anna"), "home/anna/.config/noctalia/10-utente.toml");
}

}  // namespace
