// The network methods: in process over the real command runner with stand-ins for nmcli and
// curl on a test-only PATH (this machine has no NetworkManager, and curl would reach the
// network), and on the real service's socket in simulation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "lumora/nmcli.hpp"
#include "metodi/metodi.hpp"
#include "metodi/rete.hpp"
#include "../prova_servizio.hpp"
#include "protocollo.hpp"
#include "stato.hpp"

using namespace lumora;
using lumora::metodi::Json;
using prova::CartellaTemporanea;
namespace fs = std::filesystem;

namespace {

// Tests the Wi-Fi methods reti, stato_rete and connetti. The Rete cases call them in process
// through the real command runner, with shell scripts named nmcli and curl placed first on PATH;
// each case writes the scripts' answers into files, then reads back the logged argument vectors to
// check exactly what was run. SetUp must prepend the scripts' directory before any method runs,
// and TearDown puts PATH back. Each case clears the logs first, so a log holds only that case's
// calls. The ReteSimulata cases send JSON requests to a real service process running with --simula
// and compare the reply text.
const std::string fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/rete";

// Text after the last line feed is dropped, which is harmless because both scripts end every line
// they log with one.
std::vector<std::string> righe_di(const fs::path& p) {
    std::vector<std::string> fuori;
    std::string testo = prova::leggi(p), riga;
    for (char c : testo) {
        if (c == '\n') {
            fuori.push_back(riga);
            riga.clear();
        } else {
            riga += c;
        }
    }
    return fuori;
}

// Stand-ins that log every argument vector (one argument per line, a line "@@fine@@" after
// each call) and answer from small files that each case writes.
class Rete : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary directory holds the scripts in bin, their logs, the answer files and the
        // root handed to Stato.
        fs::create_directories(cartella / "bin");
        const std::string d = cartella.percorso().string();
        // The script matches on all arguments joined by spaces: a call ending in " general"
        // answers from the stato files, a list call from elenco, add and delete from their own
        // files, and both "connection up" and "wifi connect" from up. A missing .codice file makes
        // it exit 0. On "connection up" it also records the mode and the contents of the file
        // named after passwd-file, because that file may be gone once the method returns.
        prova::scrivi(cartella / "bin/nmcli", "#!/bin/sh\nD='" + d + R"sh('
for a in "$@"; do printf '%s\n' "$a" >> "$D/nmcli.log"; done; echo @@fine@@ >> "$D/nmcli.log"
risposta() { cat "$D/$1.out" 2>/dev/null; cat "$D/$1.err" >&2 2>/dev/null; exit "$(cat "$D/$1.codice" 2>/dev/null || echo 0)"; }
case "$*" in
  *" general") risposta stato ;;
  *" list "*) risposta elenco ;;
  "connection add "*) risposta add ;;
  "connection delete "*) risposta delete ;;
  *"connection up "*)
    prec=""; for a in "$@"; do [ "$prec" = passwd-file ] && f="$a"; prec="$a"; done
    stat -c %a "$f" >> "$D/modi"; cat "$f" >> "$D/contenuti"; risposta up ;;
  *" wifi connect "*) risposta up ;;
esac
)sh");
        // The last argument is taken as the URL. The exit status comes from a whole-line,
        // fixed-string grep in raggiungibili, so a URL counts as reachable only if it is listed
        // exactly, and no URL is reachable while the file is absent.
        prova::scrivi(cartella / "bin/curl", "#!/bin/sh\nD='" + d + R"sh('
for a in "$@"; do printf '%s\n' "$a" >> "$D/curl.log"; done; echo @@fine@@ >> "$D/curl.log"
for a in "$@"; do url="$a"; done
grep -qxF -- "$url" "$D/raggiungibili" 2>/dev/null
)sh");
        // Both scripts get read, write and execute permission for the owner only, which is enough
        // for the runner to execute them.
        fs::permissions(cartella / "bin/nmcli", fs::perms::owner_all);
        fs::permissions(cartella / "bin/curl", fs::perms::owner_all);
        path_originale = std::getenv("PATH");
        // The third argument to setenv (1) overwrites PATH, and putting bin first makes these
        // scripts shadow any real nmcli or curl.
        setenv("PATH", ((cartella / "bin").string() + ":" + path_originale).c_str(), 1);
        fs::create_directories(cartella / "radice");
        stato = nuovo_stato("https://repo.lumora.example/x86_64///");
    }
    void TearDown() override { setenv("PATH", path_originale.c_str(), 1); }

    std::unique_ptr<Stato> nuovo_stato(const std::string& server) {
        // EsecutoreReale runs real processes, which is why the PATH set up in SetUp decides which
        // nmcli and curl it reaches.
        return std::make_unique<Stato>(Modalita::installer, cartella / "radice", std::make_shared<EsecutoreReale>(),
                                       Repo{"lumora", server, "", ""});
    }
    // The exit code is written as decimal text, and the script hands it to exit unchanged.
    void risposta(const std::string& nome, const std::string& out, const std::string& err, int codice) {
        prova::scrivi(cartella / (nome + ".out"), out);
        prova::scrivi(cartella / (nome + ".err"), err);
        prova::scrivi(cartella / (nome + ".codice"), std::to_string(codice));
    }
    // Every logged call, as argument vectors.
    std::vector<std::vector<std::string>> chiamate(const std::string& programma) {
        // Starts with one open call. Each "@@fine@@" closes the current call and opens the next,
        // and the final pop_back drops the empty call opened after the last marker. For example,
        // the log lines a, b, @@fine@@, c, @@fine@@ give {{a, b}, {c}}.
        std::vector<std::vector<std::string>> fuori(1);
        for (auto& riga : righe_di(cartella / (programma + ".log"))) {
            if (riga == "@@fine@@")
                fuori.emplace_back();
            else
                fuori.back().push_back(riga);
        }
        fuori.pop_back();
        return fuori;
    }
    void azzera_registri() {
        // Only logs are removed. The answer files stay, so each case must rewrite every answer it
        // relies on.
        for (const char* f : {"nmcli.log", "curl.log", "modi", "contenuti"}) fs::remove(cartella / f);
    }
    std::vector<std::string> file_segreti() {
        std::vector<std::string> nomi;
        // With no run/lumora directory the list is empty, which is the same result the cases
        // expect after cleanup.
        if (fs::exists(cartella / "radice/run/lumora"))
            for (auto& voce : fs::directory_iterator(cartella / "radice/run/lumora"))
                nomi.push_back(voce.path().filename().string());
        return nomi;
    }

    CartellaTemporanea cartella;
    std::string path_originale;
    std::unique_ptr<Stato> stato;
};

TEST_F(Rete, RetiDallElencoDiNmcli) {
    // The answer has exit code 0, so only parsing decides the entries.
    risposta("elenco", prova::leggi(fixture + "/elenco.txt"), "", 0);
    auto reti = metodi::reti(*stato);
    ASSERT_TRUE(reti);
    const Json atteso = Json::parse(R"([
        {"ssid":"Caf:e","segnale":70,"protetta":true,"attiva":true},
        {"ssid":"Casa","segnale":70,"protetta":true,"attiva":true},
        {"ssid":"Finale:\\","segnale":12,"protetta":true,"attiva":false},
        {"ssid":"Max","segnale":100,"protetta":true,"attiva":false},
        {"ssid":"Meno","segnale":0,"protetta":true,"attiva":false},
        {"ssid":"Pari","segnale":30,"protetta":false,"attiva":true},
        {"ssid":"Piu","segnale":7,"protetta":false,"attiva":true},
        {"ssid":"Troppo","segnale":0,"protetta":true,"attiva":false},
        {"ssid":"Ultima","segnale":9,"protetta":true,"attiva":false},
        {"ssid":"Vuoto","segnale":0,"protetta":true,"attiva":false}])");
    // The expected entries are in name order whatever order the fixture lists them in, and "Caf:e"
    // and "Finale:\\" show that escaped ':' and '\' in the name are unescaped.
    EXPECT_EQ(*reti, atteso);
    EXPECT_EQ(chiamate("nmcli"), (std::vector<std::vector<std::string>>{
                                     {"-t", "-f", "SSID,SIGNAL,SECURITY,ACTIVE", "dev", "wifi", "list", "--rescan", "auto"}}));

    // Empty output with exit 0 is an empty list, not an error.
    risposta("elenco", "", "", 0);
    EXPECT_EQ(metodi::reti(*stato), Json::array());
    // A non-zero exit gives interno even when standard output holds a well-formed record.
    risposta("elenco", "Casa:70:WPA2:yes\n", "Error: NetworkManager is not running.", 8);
    EXPECT_EQ(metodi::reti(*stato).error(), ErroreMetodo::interno());
}

// One line of `nmcli -t -f SSID,SIGNAL,SECURITY,ACTIVE dev wifi list` as nmcli writes it: in
// terse mode it escapes ':' and '\' inside a value with a '\', and nothing else, so a line
// feed in a Wi-Fi name comes out as it is.
std::string riga_nmcli(std::string_view ssid, std::string_view resto) {
    // For example, ssid "Caf:e" with resto "70:WPA2:no" gives "Caf\:e:70:WPA2:no" followed by a
    // line feed.
    std::string riga;
    for (char c : ssid) {
        if (c == ':' || c == '\\') riga += '\\';
        riga += c;
    }
    return riga + ":" + std::string(resto) + "\n";
}

// A Wi-Fi name is chosen by whoever runs the access point. Whatever it holds, it makes at
// most its own entry and never touches another field or another network's entry; a line that
// is not a whole record, and the rest of a record cut by a line feed, are dropped.
TEST_F(Rete, NomiOstiliNonFalsanoLElenco) {
    // Prima and Dopo surround each hostile line, so any case that swallows, alters or duplicates a
    // neighbour shows up in the comparison. Security "--" makes Dopo unprotected.
    const std::string prima = riga_nmcli("Prima", "40:WPA2:no"), dopo = riga_nmcli("Dopo", "50:--:no");
    const std::string voce_prima = R"({"ssid":"Prima","segnale":40,"protetta":true,"attiva":false})";
    const std::string voce_dopo = R"({"ssid":"Dopo","segnale":50,"protetta":false,"attiva":false})";
    const auto voce = [](const std::string& ssid) {
        // Every hostile entry that survives has signal 70, security WPA2 and ACTIVE no, so only
        // its name varies.
        return Json{{"ssid", ssid}, {"segnale", 70}, {"protetta", true}, {"attiva", false}}.dump();
    };
    struct Caso {
        const char* nome;
        std::string elenco;       // the hostile access point's output, between Prima and Dopo
        std::string attesa;       // the hostile access point's entry, or empty for none
    };
    // An empty attesa means the hostile line must yield nothing. Between them, the cases show that
    // 32 bytes is accepted and 33 rejected, and that an empty name, a tab or an extra field drops
    // the record. Escaped colons and backslashes are kept in the name. A line feed inside a name
    // drops both of the pieces it leaves, even when the second piece reads like a whole record.
    const Caso casi[] = {
        {"a capo che inventa una rete aperta e attiva", riga_nmcli("Casa\nFinta:100:--:yes", "70:WPA2:no"), ""},
        {"lo stesso nome scritto senza escape", "Casa\nFinta:100:--:yes\n", ""},
        {"a capo in testa", riga_nmcli("\nFinta", "70:WPA2:no"), ""},
        {"due a capo", riga_nmcli("A\nB\nFinta", "70:WPA2:no"), ""},
        {"solo un a capo", riga_nmcli("\n", "70:WPA2:no"), ""},
        {"ritorno e a capo", riga_nmcli("X\r\nFinta", "70:WPA2:no"), ""},
        {"due punti", riga_nmcli("Caf:e", "70:WPA2:no"), voce("Caf:e")},
        {"due punti in fondo", riga_nmcli("Casa:", "70:WPA2:no"), voce("Casa:")},
        {"barra e due punti in fondo", riga_nmcli("a\\:", "70:WPA2:no"), voce("a\\:")},
        {"barra rovescia", riga_nmcli("C\\", "70:WPA2:no"), voce("C\\")},
        {"campi in più", riga_nmcli("Casa", "70:WPA2:no:yes"), ""},
        // The command runner reads output as UTF-8, each ill-formed byte as U+FFFD.
        {"UTF-8 non valido", riga_nmcli("Caf\xE9", "70:WPA2:no"), voce("Caf\xEF\xBF\xBD")},
        {"carattere di controllo", riga_nmcli("con\ttab", "70:WPA2:no"), ""},
        {"vuoto (rete nascosta)", riga_nmcli("", "70:WPA2:no"), ""},
        {"32 byte", riga_nmcli(std::string(32, 'n'), "70:WPA2:no"), voce(std::string(32, 'n'))},
        {"33 byte", riga_nmcli(std::string(33, 'n'), "70:WPA2:no"), ""},
    };
    for (const auto& caso : casi) {
        risposta("elenco", prima + caso.elenco + dopo, "", 0);
        auto reti = metodi::reti(*stato);
        ASSERT_TRUE(reti) << caso.nome;
        // The entries come in byte order of the name; the hostile ones here sort between.
        std::string atteso = "[" + voce_dopo + ",";
        if (!caso.attesa.empty()) atteso += caso.attesa + ",";
        atteso += voce_prima + "]";
        Json attese = Json::parse(atteso);
        std::sort(attese.begin(), attese.end(), [](const Json& a, const Json& b) {
            return a["ssid"].get<std::string>() < b["ssid"].get<std::string>();
        });
        EXPECT_EQ(*reti, attese) << caso.nome;
    }
}

// However many networks are in range, the reply to `reti` fits in one line of the wizard's
// (1 MiB): the strongest networks are kept, up to a fixed number, still in name order.
TEST_F(Rete, ElencoLimitatoAlleRetiPiuForti) {
    // Names of 32 bytes that each take twice their length in JSON, all different.
    const auto nome = [](unsigned i) {
        std::string n;
        // Each of the 32 low bits of i chooses a backslash or a double quote, so no two of the 100
        // 000 names are equal. Both characters take two bytes in JSON, and in nmcli's terse output
        // the backslash is also escaped.
        for (int bit = 0; bit < 32; ++bit) n += (i >> bit) & 1 ? '\\' : '"';
        return n;
    };
    // 100 networks at 100 %, 100 at 99 %, 100 at 98 %, and the rest weaker.
    const auto segnale = [](unsigned i) { return i < 300 ? 100 - i / 100 : i % 98; };
    std::string elenco;
    constexpr unsigned quante = 100'000;
    for (unsigned i = 0; i < quante; ++i)
        elenco += riga_nmcli(nome(i), std::to_string(segnale(i)) + ":WPA2:" + (i == 5 ? "yes" : "no"));
    risposta("elenco", elenco, "", 0);
    auto reti = metodi::reti(*stato);
    ASSERT_TRUE(reti);

    // Serializing with the largest possible id measures the longest reply line the service could
    // send for this list.
    const std::string riga = risposta_ok(UINT64_MAX, *reti);
    // 1 << 20 is 1 048 576 bytes, the wizard's line limit.
    EXPECT_LE(riga.size(), std::size_t{1} << 20);
    ASSERT_EQ(reti->size(), massimo_reti);
    std::vector<std::string> nomi;
    unsigned forti = 0;
    for (const auto& r : *reti) {
        nomi.push_back(r["ssid"]);
        // Every kept network at 98 % or more, together with exactly 200 at 99 % or more, means
        // that all 200 strongest are kept and the rest of the list comes only from the 98 % group.
        // The checks can pass only if massimo_reti is between 200 and 300.
        EXPECT_GE(r["segnale"].get<unsigned>(), 98u) << r.dump();
        if (r["segnale"] >= 99) ++forti;
    }
    EXPECT_EQ(forti, 200u);
    // std::string compares bytes as unsigned char, which matches the byte order of names the reply
    // is expected to use.
    EXPECT_TRUE(std::is_sorted(nomi.begin(), nomi.end()));
}

TEST_F(Rete, StatoDellaReteEProve) {
    const std::string repo = "https://repo.lumora.example/x86_64/";
    const std::string mirror = "https://mirror.example/archlinux/";
    const std::string lista = prova::leggi(fixture + "/mirrorlist");
    struct Caso {
        const char* nome;
        std::string stato_nm;
        std::vector<std::string> raggiungibili;
        std::optional<std::string> mirrorlist;
        std::string atteso;
        std::vector<std::string> sondati;
    };
    // sondati lists the URLs curl must be asked, in order. The cases show that the mirror is
    // probed only after the repository answers. A list containing only commented Server lines, or
    // no list at all, gives mirror_irraggiungibile without probing any mirror. nmcli's "connected
    // (site only)", even with leading spaces, still counts as connected, and the probes run even
    // when the state is not connected.
    const Caso casi[] = {
        {"pronta", "connected\n", {repo, mirror}, lista, R"({"connessa":true,"pronta":true})", {repo, mirror}},
        {"connettività parziale", "  connected (site only)\n", {repo, mirror}, lista, R"({"connessa":true,"pronta":true})",
         {repo, mirror}},
        {"non connessa", "connecting\n", {repo, mirror}, lista, R"({"connessa":false,"pronta":false})", {repo, mirror}},
        {"repository muto", "connected\n", {mirror}, lista,
         R"({"connessa":true,"dettaglio":"repository_irraggiungibile","pronta":false})", {repo}},
        {"mirror muto", "connected\n", {repo}, lista,
         R"({"connessa":true,"dettaglio":"mirror_irraggiungibile","pronta":false})", {repo, mirror}},
        {"solo commenti", "connected\n", {repo, mirror}, "#Server = " + mirror + "\n",
         R"({"connessa":true,"dettaglio":"mirror_irraggiungibile","pronta":false})", {repo}},
        {"nessuna lista", "disconnected\n", {repo, mirror}, std::nullopt,
         R"({"connessa":false,"dettaglio":"mirror_irraggiungibile","pronta":false})", {repo}},
    };
    for (const auto& caso : casi) {
        azzera_registri();
        risposta("stato", caso.stato_nm, "", 0);
        std::string elenco;
        for (auto& r : caso.raggiungibili) elenco += r + "\n";
        prova::scrivi(cartella / "raggiungibili", elenco);
        // The mirror list is removed every time so that one case's file never carries over to the
        // next; fs::remove does not fail when the file is already missing.
        fs::remove(cartella / "radice/etc/pacman.d/mirrorlist");
        if (caso.mirrorlist) prova::scrivi(cartella / "radice/etc/pacman.d/mirrorlist", *caso.mirrorlist);

        auto r = metodi::stato_rete(*stato);
        ASSERT_TRUE(r) << caso.nome;
        EXPECT_EQ(r->dump(), caso.atteso) << caso.nome;
        std::vector<std::vector<std::string>> attese;
        for (auto& url : caso.sondati)
            attese.push_back({"-sfI", "--max-time", "5", "-o", "/dev/null", "--", url});
        EXPECT_EQ(chiamate("curl"), attese) << caso.nome;
        EXPECT_EQ(chiamate("nmcli"), (std::vector<std::vector<std::string>>{{"-t", "-f", "STATE", "general"}}))
            << caso.nome;
    }
    // Exit code 8 with "connected" on standard output still gives interno: the exit status is
    // decisive.
    risposta("stato", "connected\n", "", 8);
    EXPECT_EQ(metodi::stato_rete(*stato).error(), ErroreMetodo::interno());
}

TEST_F(Rete, ConnettiControllaIParametriPrimaDiNmcli) {
    // Because the up answer succeeds, every case that passes validation returns an empty object.
    risposta("up", "", "", 0);
    struct Caso {
        Json parametri;
        std::optional<std::string> dettaglio;  // nothing: the call reaches nmcli and succeeds
    };
    std::string sedici_accentate;
    // Sixteen two-byte "è" make 32 bytes, which is accepted, so the length limit is in bytes, not
    // characters.
    for (int i = 0; i < 16; ++i) sedici_accentate += "\xC3\xA8";
    // The ssid is checked before the password: a null ssid with a bad password gives
    // campo_mancante. The cases show that C0 and C1 controls and DEL are rejected while a no-break
    // space is accepted. A leading "-" alone is allowed, as "-Casa" and "--" show.
    const Caso casi[] = {
        {Json::object(), "campo_mancante"},
        {Json::array(), "campo_mancante"},
        {{{"ssid", 5}}, "campo_mancante"},
        {{{"ssid", nullptr}, {"password", "x\n"}}, "campo_mancante"},
        {{{"ssid", ""}}, "ssid_non_valido"},
        {{{"ssid", std::string(33, 's')}}, "ssid_non_valido"},
        {{{"ssid", "con\ttab"}}, "ssid_non_valido"},
        {{{"ssid", "c1\xC2\x85"}}, "ssid_non_valido"},
        {{{"ssid", "del\x7F"}}, "ssid_non_valido"},
        // Words nmcli reads as its own usage request or global options, having no "--".
        {{{"ssid", "help"}}, "ssid_non_valido"},
        {{{"ssid", "h"}}, "ssid_non_valido"},
        {{{"ssid", "--he"}}, "ssid_non_valido"},
        {{{"ssid", "-a"}}, "ssid_non_valido"},
        {{{"ssid", "--ask"}}, "ssid_non_valido"},
        {{{"ssid", "-show-s"}}, "ssid_non_valido"},
        {{{"ssid", "--show-secrets"}, {"password", "chiave"}}, "ssid_non_valido"},
        {{{"ssid", "Casa"}, {"password", "riga\nnuova"}}, "password_non_valida"},
        {{{"ssid", "Casa"}, {"password", "ritorno\r"}}, "password_non_valida"},
        {{{"ssid", "Casa"}, {"password", std::string("nul\0lo", 6)}}, "password_non_valida"},
        {{{"ssid", std::string(32, 's')}}, std::nullopt},
        {{{"ssid", sedici_accentate}}, std::nullopt},
        {{{"ssid", "Casa \xC2\xA0 nbsp"}}, std::nullopt},
        {{{"ssid", "-Casa"}}, std::nullopt},
        {{{"ssid", "helpdesk"}}, std::nullopt},
        {{{"ssid", "asking"}}, std::nullopt},
        {{{"ssid", "--"}}, std::nullopt},
    };
    for (const auto& caso : casi) {
        azzera_registri();
        auto r = metodi::connetti(*stato, caso.parametri);
        if (caso.dettaglio) {
            EXPECT_EQ(r.error(), ErroreMetodo::di("parametri", *caso.dettaglio)) << caso.parametri.dump();
            // azzera_registri has just removed the log, so its absence proves nmcli was never run
            // for a rejected request.
            EXPECT_FALSE(fs::exists(cartella / "nmcli.log")) << caso.parametri.dump();
        } else {
            EXPECT_EQ(r, Json::object()) << caso.parametri.dump();
        }
    }
}

TEST_F(Rete, ConnettiReteAperta) {
    struct Caso {
        Json password;  // null: absent
        std::string err;
        int codice;
        Risultato<Json> atteso;
    };
    const auto errore = [](const char* d) { return Risultato<Json>(std::unexpected(ErroreMetodo::di("parametri", d))); };
    // A null, empty, numeric or object password all take the open-network path, as the single
    // "wifi connect" call checked below shows. Exit code 10 maps to rete_non_trovata and 3 to
    // connessione_scaduta, while 4 with unrecognised text is interno.
    const Caso casi[] = {
        {nullptr, "", 0, Json::object()},
        {"", "", 0, Json::object()},
        {12345678, "", 0, Json::object()},
        {Json::object(), "Error: No network with SSID 'Bar' found.", 10, errore("rete_non_trovata")},
        {nullptr, "Error: Timeout expired (90 seconds)", 3, errore("connessione_scaduta")},
        {nullptr, "Error: something else", 4, std::unexpected(ErroreMetodo::interno())},
    };
    for (const auto& caso : casi) {
        azzera_registri();
        risposta("up", "", caso.err, caso.codice);
        Json parametri{{"ssid", "Bar"}};
        // A null password in the table means the field is left out of the request entirely.
        if (!caso.password.is_null()) parametri["password"] = caso.password;
        EXPECT_EQ(metodi::connetti(*stato, parametri), caso.atteso) << caso.err;
        // Nothing to clean up on an open network, whatever the outcome.
        EXPECT_EQ(chiamate("nmcli"),
                  (std::vector<std::vector<std::string>>{{"--wait", "90", "device", "wifi", "connect", "Bar"}}));
    }
}

// nmcli repeats the network's name in its messages: a name that spells one of the phrases that
// tell the outcome apart never chooses the answer, on either path.
TEST_F(Rete, IlNomeDellaReteNonSceglieIlCodice) {
    struct Caso {
        std::string ssid;
        bool protetta;
        std::string out, err;
        int codice;
        const char* atteso;  // dettaglio; nullptr: interno
    };
    // Each name spells a phrase nmcli uses to tell outcomes apart, and the expected code follows
    // nmcli's own wording and exit status, never the name. The last two rows show that the real
    // phrase still counts when the name also appears in the message. The fifth row puts the
    // message on standard output.
    const Caso casi[] = {
        {"Secrets were required", false, "", "Error: No network with SSID 'Secrets were required' found.", 10,
         "rete_non_trovata"},
        {"Secrets were required", true, "", "Error: unknown connection 'lumora-Secrets were required'.", 10, nullptr},
        {"x' Secrets were required 'y", false, "", "Error: No network with SSID 'x' Secrets were required 'y' found.",
         10, "rete_non_trovata"},
        {"No network with SSID", true, "", "Error: unknown connection 'lumora-No network with SSID'.", 10, nullptr},
        {"No network with SSID", false, "Error: No network with SSID 'No network with SSID' found.", "", 10,
         "rete_non_trovata"},
        // nmcli's own words still count when the name is part of them.
        {"Secrets", true, "", "Error: Connection activation failed: (7) Secrets were required, but not provided.", 4,
         "password_errata"},
        {"No network with SSID", true, "", "Error: Connection activation failed: Secrets were required, but not provided.",
         4, "password_errata"},
    };
    for (const auto& caso : casi) {
        azzera_registri();
        risposta("up", caso.out, caso.err, caso.codice);
        // Delete and add succeed, so a protected case's outcome depends only on the up answer.
        risposta("delete", "", "", 0);
        risposta("add", "", "", 0);
        Json parametri{{"ssid", caso.ssid}};
        if (caso.protetta) parametri["password"] = "una chiave lunga";
        const auto atteso = caso.atteso ? ErroreMetodo::di("parametri", caso.atteso) : ErroreMetodo::interno();
        EXPECT_EQ(metodi::connetti(*stato, parametri), Risultato<Json>(std::unexpected(atteso))) << caso.ssid << ": " << caso.err;
    }
}

TEST_F(Rete, ConnettiReteProtettaConFileSegreto) {
    struct Caso {
        const char* nome;
        std::string out, err;
        int codice_up, codice_delete, codice_add;
        Risultato<Json> atteso;
        bool eliminato;
    };
    const auto parametri = [](const char* d) { return Risultato<Json>(std::unexpected(ErroreMetodo::di("parametri", d))); };
    const Risultato<Json> interno = std::unexpected(ErroreMetodo::interno());
    // Exit code 3 wins over the "Secrets were required" text, giving a timeout. An error on
    // standard output with exit code 2 counts as a wrong key. A failed delete turns any failure
    // into interno. A failed add stops the request before up and leaves nothing to delete. A
    // successful connection keeps the profile.
    const Caso casi[] = {
        {"riuscita", "", "", 0, 0, 0, Json::object(), false},
        {"chiave sbagliata", "", "Error: Connection activation failed: Secrets were required, but not provided.", 4, 0, 0,
         parametri("password_errata"), true},
        {"chiave non valida", "Error: 802-11-wireless-security.psk: property is invalid.", "", 2, 0, 0,
         parametri("password_errata"), true},
        {"fuori tempo", "", "Secrets were required", 3, 0, 0, parametri("connessione_scaduta"), true},
        {"rete assente", "", "No network with SSID", 10, 0, 0, parametri("rete_non_trovata"), true},
        {"eliminazione fallita", "", "Secrets were required", 4, 1, 0, interno, true},
        {"profilo non creato", "", "", 0, 0, 2, interno, false},
    };
    // Non-ASCII text, quotes and $HOME would all change the file contents checked later if the key
    // passed through any shell quoting or expansion.
    const std::string password = "segreta è \"lunga\" $HOME";
    for (const auto& caso : casi) {
        azzera_registri();
        risposta("up", caso.out, caso.err, caso.codice_up);
        risposta("delete", "", "", caso.codice_delete);
        risposta("add", "", "", caso.codice_add);
        EXPECT_EQ(metodi::connetti(*stato, {{"ssid", "Casa Mia"}, {"password", password}}), caso.atteso) << caso.nome;

        auto c = chiamate("nmcli");
        ASSERT_GE(c.size(), 1u) << caso.nome;
        ASSERT_EQ(c[0].size(), 12u) << caso.nome;
        // The identifier is generated for each request, so it is read from the logged add call and
        // then required in the later up and delete calls.
        const std::string uuid = c[0][7];
        EXPECT_EQ(c[0], (std::vector<std::string>{"connection", "add", "type", "wifi", "con-name", "lumora-Casa Mia",
                                                  "connection.uuid", uuid, "ssid", "Casa Mia", "wifi-sec.key-mgmt",
                                                  "wpa-psk"}))
            << caso.nome;
        // A version 4 identifier of the RFC 4122 variant, in lower-case groups of 8-4-4-4-12.
        ASSERT_EQ(uuid.size(), 36u);
        for (std::size_t i = 0; i < uuid.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(uuid[i], '-');
            else
                EXPECT_NE(std::string("0123456789abcdef").find(uuid[i]), std::string::npos) << uuid;
        }
        // The version nibble is at index 14 and the variant nibble, which must be 8, 9, a or b, is
        // at index 19.
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;

        if (caso.codice_add == 0) {
            ASSERT_GE(c.size(), 2u) << caso.nome;
            ASSERT_EQ(c[1].size(), 8u) << caso.nome;
            const fs::path file = c[1][7];
            EXPECT_EQ(c[1], (std::vector<std::string>{"--wait", "90", "connection", "up", "uuid", uuid, "passwd-file",
                                                      file.string()}))
                << caso.nome;
            // The key file is placed under the root's run/lumora directory.
            EXPECT_EQ(file.parent_path(), cartella / "radice/run/lumora");
            EXPECT_TRUE(file.filename().string().starts_with("wifi-")) << file;
            // The 21 characters are the prefix "wifi-" followed by 16 more.
            EXPECT_EQ(file.filename().string().size(), 21u) << file;
            // The script read this file while up ran. It holds one line: the PSK property name, a
            // colon and the key unchanged.
            EXPECT_EQ(prova::leggi(cartella / "contenuti"), "802-11-wireless-security.psk:" + password + "\n");
            // Mode 600, as stat prints it, is what the file had while nmcli was reading it.
            EXPECT_EQ(prova::leggi(cartella / "modi"), "600\n");
        } else {
            // With a failed add, only the add call is made.
            EXPECT_EQ(c.size(), 1u) << caso.nome;
        }
        if (caso.eliminato) {
            // A failure after a successful add is followed by deleting the profile, and that call
            // uses the uuid, not the name.
            ASSERT_EQ(c.size(), 3u) << caso.nome;
            EXPECT_EQ(c[2], (std::vector<std::string>{"connection", "delete", "uuid", uuid})) << caso.nome;
        } else if (caso.codice_add == 0) {
            EXPECT_EQ(c.size(), 2u) << caso.nome;
        }
        // The key never travels on a command line and the file never outlives the request.
        EXPECT_EQ(prova::leggi(cartella / "nmcli.log").find("segreta"), std::string::npos) << caso.nome;
        EXPECT_EQ(file_segreti(), std::vector<std::string>{}) << caso.nome;
    }
}

// On the real service's socket, in simulation.
class ReteSimulata : public ::testing::Test {
protected:
    void SetUp() override {
        // The service runs as a separate process that answers on its own socket in the temporary
        // directory. ASSERT in SetUp ends the test before any request if the service never becomes
        // ready.
        servizio = std::make_unique<prova::Servizio>(
            std::vector<std::string>{"--modalita", "installer", "--simula", "--repo", fixture + "/repo.toml",
                                     "--radice", fixture + "/radice", "--socket", (cartella / "s.sock").string()},
            cartella / "s.sock", prova::Ambiente{cartella.percorso(), std::nullopt});
        ASSERT_TRUE(servizio->pronto());
    }
    // The reply to one request, without its id once that has been checked.
    std::string chiedi(prova::Cliente& c, const std::string& metodo, const Json& parametri) {
        // The id is incremented for each request, so a reply carrying a stale or wrong id is
        // caught before the id is erased.
        const int questo = ++id;
        auto risposta = Json::parse(c.chiedi(Json{{"id", questo}, {"metodo", metodo}, {"parametri", parametri}}.dump()));
        EXPECT_EQ(risposta["id"], questo);
        risposta.erase("id");
        return risposta.dump();
    }
    // Replies are compared as dumped text, so these strings must match the dump's key order and
    // spacing exactly.
    static std::string risultato(const std::string& r) { return "{\"risultato\":" + r + "}"; }
    static std::string errore(const std::string& dettaglio) {
        return "{\"errore\":{\"codice\":\"parametri\",\"dettaglio\":\"" + dettaglio +
               "\",\"messaggio\":\"errore-parametri\"}}";
    }
    std::vector<std::string> file_segreti() {
        std::vector<std::string> nomi;
        bool radice_vista = false;
        for (auto& radice : fs::directory_iterator(cartella.percorso())) {
            // Only directories whose names start with "lumora-simula-" are searched for leftover
            // wifi- files.
            if (!radice.path().filename().string().starts_with("lumora-simula-")) continue;
            radice_vista = true;
            if (fs::exists(radice.path() / "run/lumora"))
                for (auto& voce : fs::directory_iterator(radice.path() / "run/lumora"))
                    if (voce.path().filename().string().starts_with("wifi-")) nomi.push_back(voce.path().string());
        }
        // Requires that such a root was found, so an empty result cannot come from looking in the
        // wrong place.
        EXPECT_TRUE(radice_vista);
        return nomi;
    }

    CartellaTemporanea cartella;
    std::unique_ptr<prova::Servizio> servizio;
    int id = 0;
};

TEST_F(ReteSimulata, DalleRetiAllaConnessione) {
    auto c = servizio->cliente();
    // The simulation offers one protected network. Failed connection attempts leave the state
    // unchanged. Only a connection to that network makes stato_rete connected and ready, and marks
    // the network active.
    EXPECT_EQ(chiedi(c, "reti", Json::object()),
              risultato(R"([{"attiva":false,"protetta":true,"segnale":87,"ssid":"Lumora simulata"}])"));
    EXPECT_EQ(chiedi(c, "stato_rete", Json::object()), risultato(R"({"connessa":false,"pronta":false})"));
    EXPECT_EQ(chiedi(c, "connetti", {{"ssid", "Vicino"}, {"password", "qualunque"}}), errore("rete_non_trovata"));
    EXPECT_EQ(chiedi(c, "connetti", {{"ssid", "Vicino"}}), errore("rete_non_trovata"));
    EXPECT_EQ(chiedi(c, "connetti", {{"ssid", ""}}), errore("ssid_non_valido"));
    EXPECT_EQ(chiedi(c, "connetti", {{"password", "x"}}), errore("campo_mancante"));
    EXPECT_EQ(chiedi(c, "stato_rete", Json::object()), risultato(R"({"connessa":false,"pronta":false})"));
    EXPECT_EQ(chiedi(c, "connetti", {{"ssid", "Lumora simulata"}, {"password", "una chiave qualsiasi"}}),
              risultato("{}"));
    EXPECT_EQ(chiedi(c, "stato_rete", Json::object()), risultato(R"({"connessa":true,"pronta":true})"));
    EXPECT_EQ(chiedi(c, "reti", Json::object()),
              risultato(R"([{"attiva":true,"protetta":true,"segnale":87,"ssid":"Lumora simulata"}])"));
    EXPECT_EQ(file_segreti(), std::vector<std::string>{});
}

TEST_F(ReteSimulata, SoloNellaModalitaInstaller) {
    // This second service runs in primo-avvio mode on its own socket. The fixture's installer
    // service is still started by SetUp, but only this one is queried here.
    prova::Servizio primo_avvio({"--modalita", "primo-avvio", "--simula", "--repo", fixture + "/repo.toml", "--socket",
                                 (cartella / "p.sock").string()},
                                cartella / "p.sock", prova::Ambiente{cartella.percorso(), std::nullopt});
    ASSERT_TRUE(primo_avvio.pronto());
    auto c = primo_avvio.cliente();
    for (const char* metodo : {"reti", "stato_rete", "connetti"}) {
        // Every method gets a valid ssid, so the refusal cannot be a parameter error, and each one
        // must answer non_permesso.
        auto risposta = Json::parse(chiedi(c, metodo, {{"ssid", "Lumora simulata"}}));
        EXPECT_EQ(risposta["errore"]["codice"], "non_permesso") << risposta.dump();
    }
}

}  // namespace
