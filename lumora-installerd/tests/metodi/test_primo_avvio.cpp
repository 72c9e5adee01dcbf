// The first-boot methods on the real service's socket in simulation, and, in process, the
// commands they hand to the executor.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "metodi/metodi.hpp"
#include "../prova_servizio.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/primo_avvio/";

// The service in primo-avvio simulation over a root whose etc/passwd and etc/group it copies.
struct Banco {
    explicit Banco(bool con_group = true) {
        prova::scrivi(cartella / "macchina/etc/passwd", prova::leggi(fixture + "passwd"));
        if (con_group) prova::scrivi(cartella / "macchina/etc/group", prova::leggi(fixture + "group"));
        servizio.emplace(prova::simulato(cartella.percorso(), "primo-avvio", cartella / "macchina"));
        radice = prova::radice_simulata(cartella.percorso());
    }
    fs::path operator/(const fs::path& p) const { return radice / p; }
    std::string leggi(const fs::path& p) const { return prova::leggi(radice / p); }

    prova::CartellaTemporanea cartella;
    std::optional<prova::Servizio> servizio;
    fs::path radice;
};

class Sessione {
public:
    explicit Sessione(const prova::Servizio& servizio) : cliente_(servizio.cliente()) {}
    explicit Sessione(const Banco& banco) : Sessione(*banco.servizio) {}
    json chiedi(const std::string& metodo, const json& parametri = json::object()) {
        json r = prova::chiedi(cliente_, ++id_, metodo, parametri);
        if (r.is_null()) return "<fine>";
        return r.contains("risultato") ? r["risultato"] : r["errore"];
    }

private:
    prova::Cliente cliente_;
    std::uint64_t id_ = 0;
};

json errore(const std::string& codice, const std::string& dettaglio) {
    return json{{"codice", codice}, {"dettaglio", dettaglio}, {"messaggio", "errore-" + codice}};
}

json account(const std::string& nome_utente, bool automatico = false, const std::string& nome = "Anna Rossi",
             const std::string& password = "segretissima") {
    return json{{"nome_completo", nome}, {"nome_utente", nome_utente}, {"password", password},
                {"accesso_automatico", automatico}};
}

json preferenze(const std::string& desktop, const std::string& tema, bool meteo, bool posizione, bool portali,
                bool aggiornamenti, bool blocco) {
    return json{{"desktop", desktop},        {"tema", tema},
                {"meteo", meteo},            {"posizione_automatica", posizione},
                {"rilevamento_portali", portali}, {"controllo_aggiornamenti", aggiornamenti},
                {"blocco_spegnimento", blocco}};
}

// Every regular file below the root with its content and mode, to show that nothing changed.
std::map<std::string, std::pair<std::string, unsigned>> istantanea(const fs::path& radice) {
    std::map<std::string, std::pair<std::string, unsigned>> tutto;
    for (const auto& voce : fs::recursive_directory_iterator(radice))
        if (voce.is_regular_file() && voce.path().extension() != ".sock")
            tutto[fs::relative(voce.path(), radice).string()] = {prova::leggi(voce.path()), prova::modo(voce.path())};
    return tutto;
}

const json esistente = json::parse(R"({"esistente":true})");
const std::string passwd_iniziale = prova::leggi(fixture + "passwd");
const std::string riga_anna = "anna:x:1000:1000:Anna Rossi:/home/anna:/bin/bash\n";

TEST(PrimoAvvio, IlPercorsoCompleto) {
    Banco banco;
    ASSERT_TRUE(banco.servizio->pronto());
    Sessione s(banco);
    // The first-boot session's drop-in, as the installed system has it.
    prova::scrivi(banco / "etc/sddm.conf.d/10-lumora-primo-avvio.conf", "[Autologin]\nUser=lumora-primo-avvio\n");

    ASSERT_EQ(s.chiedi("crea_account", account("anna", true)), json::object());
    EXPECT_EQ(banco.leggi("etc/passwd"), passwd_iniziale + riga_anna);
    EXPECT_EQ(banco.leggi("etc/group"), "root:x:0:root\nwheel:x:998:bruno,anna\nusers:x:984:\n");
    EXPECT_EQ(prova::modo(banco / "etc/passwd"), 0644u);
    EXPECT_EQ(prova::modo(banco / "etc/group"), 0644u);

    ASSERT_EQ(s.chiedi("applica_preferenze", preferenze("noctalia", "chiaro", true, false, false, true, true)),
              json::object());
    const struct {
        const char* percorso;
        const char* testo;
    } file_preferenze[] = {
        {"etc/lumora/dms-preset.json", "{\n  \"lockScreenShowPowerActions\": true\n}\n"},
        {"home/anna/.config/DankMaterialShell/settings.json",
         "{\n  \"useAutoLocation\": false,\n  \"weatherEnabled\": true\n}"},
        {"home/anna/.local/state/DankMaterialShell/session.json", "{\n  \"isLightMode\": true\n}"},
        {"home/anna/.config/noctalia/10-utente.toml",
         "[theme]\nmode = \"light\"\n\n[weather]\nenabled = true\n\n[location]\nauto_locate = false\n"},
        {"etc/NetworkManager/conf.d/lumora-connettivita.conf", "[connectivity]\nenabled=false\n"},
    };
    for (const auto& f : file_preferenze) {
        EXPECT_EQ(banco.leggi(f.percorso), f.testo) << f.percorso;
        EXPECT_EQ(prova::modo(banco / f.percorso), 0644u) << f.percorso;
    }
    for (const char* cartella : {"etc/lumora", "home", "home/anna", "home/anna/.config", "home/anna/.local",
                                 "home/anna/.local/state", "home/anna/.config/DankMaterialShell",
                                 "home/anna/.config/noctalia", "etc/NetworkManager", "etc/NetworkManager/conf.d"})
        EXPECT_EQ(prova::modo(banco / cartella), 0755u) << cartella;

    ASSERT_EQ(s.chiedi("concludi"), json::object());
    EXPECT_EQ(banco.leggi("var/lib/sddm/state.conf"),
              "[Last]\nUser=anna\nSession=/usr/share/wayland-sessions/lumora-niri-noctalia.desktop\n");
    EXPECT_EQ(banco.leggi("etc/sddm.conf.d/20-lumora-autologin.conf"),
              "[Autologin]\nUser=anna\nSession=lumora-niri-noctalia.desktop\nRelogin=false\n");
    EXPECT_FALSE(fs::exists(banco / "etc/sddm.conf.d/10-lumora-primo-avvio.conf"));
    for (const char* f : {"var/lib/sddm/state.conf", "etc/sddm.conf.d/20-lumora-autologin.conf"})
        EXPECT_EQ(prova::modo(banco / f), 0644u) << f;
    for (const char* c : {"var", "var/lib", "var/lib/sddm"}) EXPECT_EQ(prova::modo(banco / c), 0755u) << c;

    // Done once: a second call answers at once and leaves changed files as they are.
    prova::scrivi(banco / "var/lib/sddm/state.conf", "cambiato\n");
    fs::remove(banco / "etc/sddm.conf.d/20-lumora-autologin.conf");
    const auto prima = istantanea(banco.radice);
    EXPECT_EQ(s.chiedi("concludi"), json::object());
    EXPECT_EQ(istantanea(banco.radice), prima);

    // A new account call starts over: the preferences must be given again.
    EXPECT_EQ(s.chiedi("crea_account", account("anna", false)), esistente);
    EXPECT_EQ(s.chiedi("concludi"), errore("parametri", "preferenze_mancanti"));
    ASSERT_EQ(s.chiedi("applica_preferenze", preferenze("dms", "scuro", false, true, true, false, false)),
              json::object());
    EXPECT_FALSE(fs::exists(banco / "etc/NetworkManager/conf.d/lumora-connettivita.conf"));
    EXPECT_EQ(banco.leggi("home/anna/.local/state/DankMaterialShell/session.json"), "{\n  \"isLightMode\": false\n}");
    EXPECT_EQ(banco.leggi("etc/lumora/dms-preset.json"), "{\n  \"lockScreenShowPowerActions\": false\n}\n");
    prova::scrivi(banco / "etc/sddm.conf.d/20-lumora-autologin.conf", "vecchio\n");
    ASSERT_EQ(s.chiedi("concludi"), json::object());
    EXPECT_EQ(banco.leggi("var/lib/sddm/state.conf"),
              "[Last]\nUser=anna\nSession=/usr/share/wayland-sessions/lumora-niri-dms.desktop\n");
    EXPECT_FALSE(fs::exists(banco / "etc/sddm.conf.d/20-lumora-autologin.conf"));
    // The account was added to the files only once.
    EXPECT_EQ(banco.leggi("etc/passwd"), passwd_iniziale + riga_anna);
    EXPECT_EQ(banco.leggi("etc/group"), "root:x:0:root\nwheel:x:998:bruno,anna\nusers:x:984:\n");

    EXPECT_EQ(s.chiedi("riavvia"), json::object());
}

TEST(PrimoAvvio, RifiutiPrimaDiOgniModifica) {
    Banco banco;
    ASSERT_TRUE(banco.servizio->pronto());
    Sessione s(banco);
    const auto iniziale = istantanea(banco.radice);

    const struct {
        const char* nome;
        const char* metodo;
        json parametri;
        json atteso;
    } casi[] = {
        {"preferenze_senza_account", "applica_preferenze",
         preferenze("dms", "scuro", true, true, false, true, true), errore("parametri", "account_mancante")},
        {"concludi_senza_account", "concludi", json::object(), errore("parametri", "account_mancante")},
        {"account_stringa", "crea_account", "anna", errore("parametri", "account_non_valido")},
        {"account_senza_password", "crea_account", json{{"nome_completo", ""}, {"nome_utente", "anna"}},
         errore("parametri", "account_non_valido")},
        {"utente_maiuscolo", "crea_account", account("Anna"), errore("parametri", "nome_utente_non_valido")},
        {"utente_riservato", "crea_account", account("root"), errore("parametri", "nome_utente_riservato")},
        {"uid_di_sistema", "crea_account", account("servizio"), errore("parametri", "nome_utente_riservato")},
        {"riga_guasta", "crea_account", account("guasto"), errore("parametri", "nome_utente_riservato")},
        {"password_7", "crea_account", account("anna", false, "Anna", "segreta"), errore("parametri", "password_corta")},
        {"password_a_capo", "crea_account", account("anna", false, "Anna", "segreta\nissima"),
         errore("parametri", "account_non_valido")},
        {"nome_tab", "crea_account", account("anna", false, "Anna\tRossi"), errore("parametri", "account_non_valido")},
        {"nome_due_punti", "crea_account", account("anna", false, "Anna:Rossi"),
         errore("parametri", "account_non_valido")},
        {"nome_257", "crea_account", account("anna", false, std::string(257, 'a')),
         errore("parametri", "account_non_valido")},
        {"preferenze_non_valide", "applica_preferenze", json{{"desktop", "gnome"}},
         errore("parametri", "preferenze_non_valide")},
    };
    for (const auto& caso : casi) EXPECT_EQ(s.chiedi(caso.metodo, caso.parametri), caso.atteso) << caso.nome;
    EXPECT_EQ(istantanea(banco.radice), iniziale);

    // Carla has an ordinary account but is not in wheel: first boot cannot hand over to her.
    EXPECT_EQ(s.chiedi("crea_account", account("carla")), esistente);
    EXPECT_EQ(s.chiedi("concludi"), errore("parametri", "preferenze_mancanti"));
    ASSERT_EQ(s.chiedi("applica_preferenze", preferenze("dms", "scuro", true, true, true, true, true)), json::object());
    const auto con_preferenze = istantanea(banco.radice);
    EXPECT_EQ(s.chiedi("concludi"), errore("parametri", "account_mancante"));
    EXPECT_EQ(istantanea(banco.radice), con_preferenze);
    EXPECT_EQ(banco.leggi("etc/passwd"), passwd_iniziale);
}

TEST(PrimoAvvio, AccountNuoviEdEsistenti) {
    const struct {
        const char* nome;
        bool con_group;
        const char* group_dopo;
    } casi[] = {
        {"con_wheel", true, "root:x:0:root\nwheel:x:998:bruno,marco\nusers:x:984:\n"},
        {"senza_group", false, "wheel:x:998:marco\n"},
    };
    for (const auto& caso : casi) {
        Banco banco(caso.con_group);
        ASSERT_TRUE(banco.servizio->pronto());
        Sessione s(banco);
        // An existing ordinary account only gets its password; the files stay as they are.
        const auto iniziale = istantanea(banco.radice);
        EXPECT_EQ(s.chiedi("crea_account", account("bruno", false, "Bruno")), esistente) << caso.nome;
        EXPECT_EQ(istantanea(banco.radice), iniziale) << caso.nome;

        const std::string riga_marco = "marco:x:1000:1000::/home/marco:/bin/bash\n";
        EXPECT_EQ(s.chiedi("crea_account", account("marco", false, "", "pass:con:due:punti")), json::object())
            << caso.nome;
        EXPECT_EQ(s.chiedi("crea_account", account("marco", false, "")), esistente) << caso.nome;
        EXPECT_EQ(banco.leggi("etc/passwd"), passwd_iniziale + riga_marco) << caso.nome;
        EXPECT_EQ(banco.leggi("etc/group"), caso.group_dopo) << caso.nome;
    }
}

// `valida`, `crea_account` and `concludi` read a line of the account database the same way: an
// ordinary account (uid 1000 or more, written as decimal digits with an optional leading "+",
// as the C library reads it, that fit 32 bits) may be validated again, only gets its password
// and is handed the machine; a name on any other line stays taken for the first two, and is no
// account for concludi.
TEST(PrimoAvvio, LaStessaLetturaDelDatabaseNeiTreMetodi) {
    Banco banco;
    ASSERT_TRUE(banco.servizio->pronto());
    Sessione s(banco);
    prova::scrivi(banco / "etc/group", "root:x:0:root\nwheel:x:998:mario\n");
    const json ok = json{{"ok", true}};
    const json riservato_valida = json{{"ok", false}, {"codice", "nome_utente_riservato"}};
    const json riservato = errore("parametri", "nome_utente_riservato");
    const json mancante = errore("parametri", "account_mancante");
    const std::string resto = ":1000:Mario:/home/mario:/bin/bash\n";
    const struct {
        const char* nome;
        std::string righe;  // the lines of mario after root's
        bool ordinario;     // mario's account is found: validated again, only its password set
    } casi[] = {
        {"uid_1000", "mario:x:1000" + resto, true},
        {"uid_con_segno", "mario:x:+1000" + resto, true},
        {"uid_con_segno_massimo", "mario:x:+4294967295" + resto, true},
        {"uid_con_due_segni", "mario:x:++1000" + resto, false},
        {"uid_con_segno_e_meno", "mario:x:+-1000" + resto, false},
        {"uid_solo_segno", "mario:x:+" + resto, false},
        {"uid_con_segno_oltre_32_bit", "mario:x:+4294967296" + resto, false},
        {"uid_con_segno_di_sistema", "mario:x:+999" + resto, false},
        {"uid_oltre_32_bit", "mario:x:4294967296" + resto, false},
        {"uid_massimo", "mario:x:4294967295" + resto, true},
        {"uid_con_zeri", "mario:x:01000" + resto, true},
        {"uid_negativo", "mario:x:-1000" + resto, false},
        {"uid_con_spazio", "mario:x: 1000" + resto, false},
        {"uid_esadecimale", "mario:x:0x3e8" + resto, false},
        {"uid_vuoto", "mario:x:" + resto, false},
        {"uid_di_sistema", "mario:x:999" + resto, false},
        {"sei_campi", "mario:x:1000:1000::/home/mario\n", false},
        {"otto_campi", "mario:x:1000" + resto.substr(0, resto.size() - 1) + ":altro\n", false},
        {"prima_riga_guasta", "mario:x:++1000" + resto + "mario:x:1001" + resto, true},
        {"prima_riga_di_sistema", "mario:x:999" + resto + "mario:x:1001" + resto, false},
        {"ultima_riga_con_cr", "mario:x:1000:1000:Mario:/home/mario:/bin/bash\r", true},
    };
    for (const auto& caso : casi) {
        prova::scrivi(banco / "etc/passwd", "root:x:0:0::/root:/bin/bash\n" + caso.righe);
        EXPECT_EQ(s.chiedi("valida", {{"campo", "nome_utente"}, {"valore", "mario"}}),
                  caso.ordinario ? ok : riservato_valida)
            << caso.nome;
        EXPECT_EQ(s.chiedi("crea_account", account("mario")), caso.ordinario ? esistente : riservato) << caso.nome;
        // A refused account leaves the one an earlier case recorded, with its preferences, for
        // concludi to look up on this line.
        if (caso.ordinario) {
            ASSERT_EQ(s.chiedi("applica_preferenze", preferenze("dms", "scuro", false, false, false, false, false)),
                      json::object())
                << caso.nome;
        }
        EXPECT_EQ(s.chiedi("concludi"), caso.ordinario ? json::object() : mancante) << caso.nome;
    }
}

TEST(PrimoAvvio, UnioneConIFileDelDesktop) {
    const std::string impostazioni = "home/anna/.config/DankMaterialShell/settings.json";
    const std::string sessione = "home/anna/.local/state/DankMaterialShell/session.json";
    Banco banco;
    ASSERT_TRUE(banco.servizio->pronto());
    Sessione s(banco);
    ASSERT_EQ(s.chiedi("crea_account", account("anna")), json::object());
    const json p = preferenze("dms", "scuro", true, true, true, true, false);

    // Files that are not a JSON object are never replaced, and nothing else is written.
    const struct {
        const char* nome;
        const char* file;
        std::string testo;
    } rifiuti[] = {
        {"vuoto", "impostazioni", ""},
        {"spazi", "impostazioni", " \n"},
        {"array", "impostazioni", "[]"},
        {"troncato", "impostazioni", "{\"weatherEnabled\": "},
        {"non_utf8", "impostazioni", "{\"customFont\": \"Inter\xff\"}"},
        {"sessione_numero", "sessione", "3"},
        {"sessione_non_utf8", "sessione", "{\"a\":\"\xc3\x28\"}"},
    };
    for (const auto& caso : rifiuti) {
        const std::string& percorso = std::string(caso.file) == "sessione" ? sessione : impostazioni;
        prova::scrivi(banco / percorso, caso.testo);
        const auto prima = istantanea(banco.radice);
        EXPECT_EQ(s.chiedi("applica_preferenze", p), errore("parametri", "preferenze_esistenti_non_valide"))
            << caso.nome;
        EXPECT_EQ(istantanea(banco.radice), prima) << caso.nome;
        fs::remove(banco / percorso);
    }
    EXPECT_FALSE(fs::exists(banco / "etc/lumora/dms-preset.json"));
    EXPECT_EQ(s.chiedi("concludi"), errore("parametri", "preferenze_mancanti"));

    // Members that the shell itself put there stay, sorted, beside the ones set here.
    prova::scrivi(banco / impostazioni, prova::leggi(fixture + "settings.json"));
    prova::scrivi(banco / sessione, prova::leggi(fixture + "session.json"));
    ASSERT_EQ(s.chiedi("applica_preferenze", p), json::object());
    EXPECT_EQ(banco.leggi(impostazioni),
              "{\n"
              "  \"animationSpeed\": 1.5,\n"
              "  \"barConfigs\": [\n"
              "    {\n"
              "      \"id\": \"principale\",\n"
              "      \"position\": \"top\"\n"
              "    }\n"
              "  ],\n"
              "  \"customFont\": \"Inter\",\n"
              "  \"useAutoLocation\": true,\n"
              "  \"weatherEnabled\": true\n"
              "}");
    EXPECT_EQ(banco.leggi(sessione),
              "{\n"
              "  \"isLightMode\": false,\n"
              "  \"pinnedApps\": [],\n"
              "  \"wallpaperPath\": \"/usr/share/wallpapers/lumora.png\"\n"
              "}");
    EXPECT_EQ(prova::modo(banco / impostazioni), 0644u);
    // Portal detection on, with no connectivity file there: nothing to remove, no error.
    EXPECT_FALSE(fs::exists(banco / "etc/NetworkManager/conf.d/lumora-connettivita.conf"));
}

// The installer's simulated service over a UEFI machine with 8 GiB in `cartella`, its commands
// found first in `cartella/bin`, where lsblk runs `corpo_lsblk` (a shell script body).
prova::Avvio installer_simulato(const prova::CartellaTemporanea& cartella, const std::string& corpo_lsblk) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // Without a running systemd the two listing commands fail even where they are installed.
    const struct {
        const char* programma;
        const char* elenco;
    } elenchi[] = {{"localectl", "list-x11-keymap-layouts"}, {"timedatectl", "list-timezones"}};
    for (const auto& [programma, elenco] : elenchi) {
        if (std::system((std::string(programma) + " " + elenco + " >/dev/null 2>&1").c_str()) == 0) continue;
        const fs::path sostituto = cartella / "bin" / programma;
        prova::scrivi(sostituto, "#!/bin/sh\nexec cat " + fixture + programma + ".txt\n");
        fs::permissions(sostituto, fs::perms::owner_all);
    }
    const fs::path lsblk = cartella / "bin/lsblk";
    prova::scrivi(lsblk, "#!/bin/sh\n" + corpo_lsblk + "\n");
    fs::permissions(lsblk, fs::perms::owner_all);
    ::setenv("PATH", ((cartella / "bin").string() + ":" + path).c_str(), 1);
    fs::create_directories(cartella / "macchina/sys/firmware/efi");
    prova::scrivi(cartella / "macchina/proc/meminfo", "MemTotal:       8388608 kB\n");
    return prova::simulato(cartella.percorso(), "installer", cartella / "macchina");
}

// One fixed target disk, whatever disks this machine has.
const std::string lsblk_fisso = "exec cat " LUMORA_SERVIZIO_FIXTURE "/installa/lsblk.json";

// A plan that passes every check, from the answer of info_sistema; null when it offers none.
json piano_valido(Sessione& s) {
    const json info = s.chiedi("info_sistema");
    if (!info.contains("dischi") || info["dischi"].empty() || info["tastiere"].empty() || info["fusi"].empty()) {
        ADD_FAILURE() << info.dump();
        return nullptr;
    }
    return json{{"lingua", "it_IT"}, {"tastiera", info["tastiere"][0]}, {"fuso", info["fusi"][0]},
                {"disco", info["dischi"][0]["percorso"]}, {"hostname", ""}, {"cifratura", false},
                {"profilo", "desktop"}, {"blocco_spegnimento", false}};
}

// riavvia on the installer's socket: refused from the moment an installation is accepted
// until its outcome is known, then allowed.
TEST(PrimoAvvio, RiavviaDuranteLInstallazione) {
    prova::CartellaTemporanea cartella;
    prova::Servizio servizio(installer_simulato(cartella, lsblk_fisso));
    ASSERT_TRUE(servizio.pronto());
    Sessione s(servizio);

    const json piano = piano_valido(s);
    ASSERT_FALSE(piano.is_null());
    auto c = servizio.cliente();
    c.invia(json{{"id", 1}, {"metodo", "installa"}, {"parametri", piano}}.dump() + "\n");
    bool esito = false;
    while (auto riga = c.riga()) {
        const json r = json::parse(*riga);
        if (r.contains("id")) {
            ASSERT_EQ(r, json::parse(R"({"id":1,"risultato":{}})"));
            EXPECT_EQ(s.chiedi("riavvia"), json({{"codice", "occupato"}, {"messaggio", "errore-occupato"}}));
            continue;
        }
        if (r["evento"] == "esito") {
            esito = true;
            break;
        }
    }
    ASSERT_TRUE(esito);
    EXPECT_EQ(s.chiedi("riavvia"), json::object());
}

// riavvia while installa still checks the plan (its lsblk slowed down): the request lock is
// held and the installation may start at any moment, so riavvia is refused as during the job.
// Once installa has answered, a refusal frees riavvia at once, an acceptance once the outcome
// is known.
TEST(PrimoAvvio, RiavviaMentreInstallaControlla) {
    const json occupato{{"codice", "occupato"}, {"messaggio", "errore-occupato"}};
    const struct {
        const char* nome;
        bool accettato;
    } casi[] = {{"rifiutato", false}, {"accettato", true}};
    std::uint64_t id = 100;
    for (const auto& caso : casi) {
        // A service of its own for each case: an accepted riavvia closes installa for good.
        prova::CartellaTemporanea cartella;
        const fs::path lento = cartella / "lento";
        const fs::path avviato = cartella / "lsblk-avviato";
        // While `lento` exists lsblk announces itself and waits (at most twenty seconds) for it to go.
        prova::Servizio servizio(installer_simulato(
            cartella, "if [ -e " + lento.string() + " ]; then\n  mkdir -p " + avviato.string() +
                          "\n  i=0\n  while [ -e " + lento.string() +
                          " ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\nfi\n" + lsblk_fisso));
        ASSERT_TRUE(servizio.pronto()) << caso.nome;
        Sessione s(servizio);
        json piano = piano_valido(s);
        ASSERT_FALSE(piano.is_null());
        if (!caso.accettato) piano["tastiera"] = "nessuna";  // refused after lsblk, at the keyboard check
        prova::scrivi(lento, "");
        auto c = servizio.cliente();
        const std::uint64_t id_installa = ++id;
        c.invia(json{{"id", id_installa}, {"metodo", "installa"}, {"parametri", piano}}.dump() + "\n");
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::is_directory(avviato) && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::is_directory(avviato)) << caso.nome << ": installa never ran lsblk";

        EXPECT_EQ(s.chiedi("riavvia"), occupato) << caso.nome;
        fs::remove(lento);

        const auto risposta = prova::risposta(c, id_installa);
        ASSERT_TRUE(risposta) << caso.nome;
        if (!caso.accettato) {
            EXPECT_EQ((*risposta)["errore"].value("dettaglio", ""), "tastiera_non_valida") << risposta->dump();
            EXPECT_EQ(s.chiedi("riavvia"), json::object()) << caso.nome;
            continue;
        }
        EXPECT_EQ(*risposta, json({{"id", id_installa}, {"risultato", json::object()}}));
        bool esito = false;
        while (auto riga = c.riga())
            if (json::parse(*riga).value("evento", "") == "esito") {
                esito = true;
                break;
            }
        ASSERT_TRUE(esito) << caso.nome;
        EXPECT_EQ(s.chiedi("riavvia"), json::object()) << caso.nome;
    }
}

// installa and riavvia on the installer's socket, in both orders: an accepted installation
// holds riavvia off until its outcome, and an accepted riavvia holds every later installa off,
// since the machine is going down.
TEST(PrimoAvvio, InstallaDopoRiavviaAccettato) {
    prova::CartellaTemporanea cartella;
    prova::Servizio servizio(installer_simulato(cartella, lsblk_fisso));
    ASSERT_TRUE(servizio.pronto());
    Sessione s(servizio);
    const json piano = piano_valido(s);
    ASSERT_FALSE(piano.is_null());
    const json occupato{{"codice", "occupato"}, {"messaggio", "errore-occupato"}};

    // installa first: riavvia waits for the outcome.
    ASSERT_EQ(s.chiedi("installa", piano), json::object());
    EXPECT_EQ(s.chiedi("riavvia"), occupato);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (s.chiedi("versione").value("installazione", json()) == "in_corso" && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(s.chiedi("versione")["installazione"], "riuscita");

    // riavvia first: no installa after it, however often either is asked again.
    ASSERT_EQ(s.chiedi("riavvia"), json::object());
    EXPECT_EQ(s.chiedi("installa", piano), occupato);
    EXPECT_EQ(s.chiedi("riavvia"), json::object());
    EXPECT_EQ(s.chiedi("installa", piano), occupato);
    EXPECT_EQ(s.chiedi("versione")["installazione"], "riuscita");
}

// An executor whose reboot command stays running until it is let go.
class RiavvioLento final : public lumora::Esecutore {
public:
    lumora::RisultatoIO<lumora::Uscita> esegui(const std::vector<std::string>& argomenti,
                                               const std::optional<std::string>&) override {
        if (argomenti == std::vector<std::string>{"systemctl", "reboot"}) {
            std::unique_lock blocco(mutex_);
            avviato_ = true;
            cambiato_.notify_all();
            cambiato_.wait_for(blocco, std::chrono::seconds(30), [&] { return lasciato_; });
        }
        return lumora::Uscita{};
    }
    bool attendi_avvio() {
        std::unique_lock blocco(mutex_);
        return cambiato_.wait_for(blocco, std::chrono::seconds(30), [&] { return avviato_; });
    }
    void lascia() {
        std::lock_guard blocco(mutex_);
        lasciato_ = true;
        cambiato_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cambiato_;
    bool avviato_ = false, lasciato_ = false;
};

// In process: installa while the accepted reboot command still runs is refused before it
// reads its plan.
TEST(PrimoAvvio, InstallaMentreIlRiavvioGira) {
    prova::CartellaTemporanea cartella;
    auto esecutore = std::make_shared<RiavvioLento>();
    auto stato = std::make_shared<lumora::Stato>(lumora::Modalita::installer, cartella.percorso(), esecutore,
                                                 lumora::Repo{});
    std::thread riavvio([&] { EXPECT_EQ(lumora::metodi::riavvia(*stato), json::object()); });
    const bool avviato = esecutore->attendi_avvio();
    if (avviato) {
        EXPECT_EQ(lumora::metodi::installa(stato, json::object()), std::unexpected(lumora::ErroreMetodo::di("occupato")));
    }
    esecutore->lascia();
    riavvio.join();
    EXPECT_TRUE(avviato) << "the reboot command never ran";
}

// In process: the commands the methods hand to the executor, which only simulation answers here.
class EsecutoreRegistrato final : public lumora::Esecutore {
public:
    lumora::RisultatoIO<lumora::Uscita> esegui(const std::vector<std::string>& argomenti,
                                               const std::optional<std::string>& ingresso) override {
        // Whether the request lock is held while the command runs, seen from another thread.
        bool libero = false;
        if (richiesta_) std::thread([&] {
            if (richiesta_->try_lock()) {
                libero = true;
                richiesta_->unlock();
            }
        }).join();
        {
            std::lock_guard blocco(mutex_);
            comandi_.push_back({argomenti, ingresso});
            if (libero) senza_blocco_.push_back(argomenti);
        }
        return simulato_.esegui(argomenti, ingresso);
    }
    // From now on, notes every command that runs while `richiesta` is free (none: stop noting).
    void sorveglia(std::mutex* richiesta) { richiesta_ = richiesta; }
    std::vector<std::vector<std::string>> senza_blocco() {
        std::lock_guard blocco(mutex_);
        return senza_blocco_;
    }
    using Comando = std::pair<std::vector<std::string>, std::optional<std::string>>;
    std::vector<Comando> prendi() {
        std::lock_guard blocco(mutex_);
        return std::exchange(comandi_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Comando> comandi_;
    std::vector<std::vector<std::string>> senza_blocco_;
    std::mutex* richiesta_ = nullptr;
    lumora::EsecutoreSimulato simulato_;
};

TEST(PrimoAvvio, ComandiEseguiti) {
    using Comando = EsecutoreRegistrato::Comando;
    using V = std::vector<std::string>;
    prova::CartellaTemporanea cartella;
    prova::scrivi(cartella / "etc/passwd", passwd_iniziale);
    prova::scrivi(cartella / "etc/group", prova::leggi(fixture + "group"));
    auto esecutore = std::make_shared<EsecutoreRegistrato>();
    lumora::Stato stato(lumora::Modalita::primo_avvio, cartella.percorso(), esecutore, lumora::Repo{});
    stato.simulazione = true;
    namespace m = lumora::metodi;
    const std::string radice = cartella.percorso().string();
    // The three first-boot methods hold the request lock through every command they run.
    esecutore->sorveglia(&stato.operazione);

    ASSERT_TRUE(m::crea_account(stato, account("anna", true, "", "segreta:issima")));
    EXPECT_EQ(esecutore->prendi(), (std::vector<Comando>{
                                       {V{"useradd", "-m", "-G", "wheel", "-c", "", "anna"}, std::nullopt},
                                       {V{"chpasswd"}, "anna:segreta:issima\n"},
                                   }));
    ASSERT_TRUE(m::crea_account(stato, account("anna", true)));
    EXPECT_EQ(esecutore->prendi(), (std::vector<Comando>{{V{"chpasswd"}, "anna:segretissima\n"}}));

    ASSERT_TRUE(m::applica_preferenze(stato, preferenze("dms", "scuro", false, false, false, false, false)));
    ASSERT_TRUE(m::applica_preferenze(stato, preferenze("dms", "scuro", false, false, false, true, false)));
    const std::string proprieta = "anna:anna";
    const V chown{"chown", "-R", "-P", "--no-dereference", proprieta, radice + "/home/anna/.config",
                  radice + "/home/anna/.local"};
    EXPECT_EQ(esecutore->prendi(), (std::vector<Comando>{
                                       {chown, std::nullopt},
                                       {V{"systemctl", "--global", "disable", "arch-update.timer"}, std::nullopt},
                                       {chown, std::nullopt},
                                       {V{"systemctl", "--global", "enable", "arch-update.timer"}, std::nullopt},
                                   }));

    ASSERT_TRUE(m::concludi(stato));
    EXPECT_EQ(esecutore->prendi(),
              (std::vector<Comando>{
                  {V{"passwd", "-l", "root"}, std::nullopt},
                  {V{"systemctl", "disable", "lumora-installerd@primo-avvio.service"}, std::nullopt},
                  {V{"systemctl", "enable", "lumora-pulizia-primo-avvio.service"}, std::nullopt},
              }));
    ASSERT_TRUE(m::concludi(stato));
    EXPECT_TRUE(esecutore->prendi().empty());
    esecutore->sorveglia(nullptr);
    EXPECT_TRUE(esecutore->senza_blocco().empty());

    // riavvia waits for no lock and is stopped only by a running installation.
    const struct {
        std::optional<lumora::StatoInstallazione> installazione;
        bool riavvia;
    } casi[] = {
        {std::nullopt, true},
        {lumora::StatoInstallazione::in_corso, false},
        {lumora::StatoInstallazione::riuscita, true},
        {lumora::StatoInstallazione::fallita, true},
    };
    std::lock_guard occupato(stato.operazione);
    for (const auto& caso : casi) {
        {
            std::lock_guard blocco(stato.mutex_situazione);
            stato.situazione.installazione = caso.installazione;
        }
        auto esito = m::riavvia(stato);
        if (caso.riavvia) {
            EXPECT_EQ(esito, json::object());
            EXPECT_EQ(esecutore->prendi(), (std::vector<Comando>{{V{"systemctl", "reboot"}, std::nullopt}}));
        } else {
            EXPECT_EQ(esito, std::unexpected(lumora::ErroreMetodo::di("occupato")));
            EXPECT_TRUE(esecutore->prendi().empty());
        }
    }
}

}  // namespace
