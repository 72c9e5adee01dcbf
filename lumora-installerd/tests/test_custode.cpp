// The guardian seen from the service's side, in this process: a request it cannot read comes
// back with the guardian's own code, and a job command ends what it left before its status
// comes back, where any other command keeps it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "base/processo.hpp"
#include "custode.hpp"
#include "esecutore.hpp"
#include "prova_servizio.hpp"

namespace {

using namespace std::chrono_literals;
using lumora::ErroreIO;

struct CasoRichiesta {
    const char* nome;
    lumora::RichiestaComando richiesta;
};

TEST(Custode, RichiestaIlleggibileHaIlSuoCodice) {
    const int nullo = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(nullo, 0);
    const auto richiesta = [&](std::vector<std::string> percorsi, std::vector<std::string> argomenti,
                               std::optional<mode_t> maschera) {
        return lumora::RichiestaComando{std::move(percorsi), std::move(argomenti), {}, maschera, nullo, nullo, nullo};
    };
    const CasoRichiesta casi[] = {
        {"nessun percorso", richiesta({}, {"true"}, std::nullopt)},
        {"nessun argomento", richiesta({"/bin/true"}, {}, std::nullopt)},
        {"una maschera oltre 0777", richiesta({"/bin/true"}, {"true"}, 01000)},
    };
    for (const auto& caso : casi) {
        const auto avviato = lumora::avvia_comando(caso.richiesta);
        ASSERT_FALSE(avviato) << caso.nome;
        EXPECT_EQ(avviato.error(), ErroreIO::di("richiesta_non_valida")) << caso.nome;
    }
    // The guardian goes on serving after them.
    EXPECT_TRUE(lumora::avvia_comando(richiesta({"/bin/true"}, {"true"}, std::nullopt))) << "a valid request";
    ::close(nullo);
}

bool vivo(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string campo, nome, stato;
    return stat >> campo >> nome >> stato && stato != "Z" && stato != "X";
}

struct CasoLavoro {
    const char* nome;
    bool del_lavoro;
    bool resta;  // the process the command left is still there when the command's call returns
};

// A command leaves a process in a session of its own that ignores SIGTERM (it says so once its
// trap is set), and prints its pid.
TEST(Custode, ComandoDelLavoroNonLasciaNulla) {
    prova::CartellaTemporanea cartella;
    const std::string pronto = (cartella / "pronto").string();
    prova::stub(cartella / "bin", "lasciato", "trap '' TERM\necho > '" + pronto + "'\nexec sleep 300");
    prova::stub(cartella / "bin", "comando",
                "rm -f '" + pronto + "'\nsetsid '" + (cartella / "bin/lasciato").string() +
                    "' </dev/null >/dev/null 2>&1 &\nwhile [ ! -s '" + pronto + "' ]; do sleep 0.01; done\necho $!");
    const CasoLavoro casi[] = {
        {"comando del lavoro", true, false},
        {"comando fuori dal lavoro", false, true},
    };
    for (const auto& caso : casi) {
        std::optional<lumora::AmbitoLavoro> ambito;
        if (caso.del_lavoro) ambito.emplace();
        const auto inizio = std::chrono::steady_clock::now();
        const auto uscita = lumora::EsecutoreReale().esegui({(cartella / "bin/comando").string()}, std::nullopt);
        const auto durata = std::chrono::steady_clock::now() - inizio;
        ASSERT_TRUE(uscita) << caso.nome;
        const pid_t lasciato = std::stoi(uscita->stdout_);
        EXPECT_EQ(vivo(lasciato), caso.resta) << caso.nome;
        // The one that ignores SIGTERM goes at the end of the grace, not before.
        if (caso.del_lavoro) {
            EXPECT_GE(durata, lumora::grazia_lavoro) << caso.nome;
        }
        if (vivo(lasciato)) ::kill(lasciato, SIGKILL);
    }
}

// The guardian of this process, found by its name among this process's children.
std::optional<pid_t> custode_di_questo_processo() {
    for (const auto& voce : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(voce.path() / "stat");
        std::string pid, nome, stato;
        long genitore = 0;
        if (stat >> pid >> nome >> stato >> genitore && genitore == ::getpid() && nome == "(lumora-custode)")
            return static_cast<pid_t>(std::stol(pid));
    }
    return std::nullopt;
}

// A job that saw its guardian go fails at its next command, whatever guardian runs by then;
// a command outside the job gets the new guardian.
TEST(Custode, LavoroFallisceDopoIlCustodePerso) {
    lumora::EsecutoreReale reale;
    std::optional<lumora::AmbitoLavoro> ambito(std::in_place);
    ASSERT_TRUE(reale.esegui({"true"}, std::nullopt));
    const auto custode = custode_di_questo_processo();
    ASSERT_TRUE(custode);
    ASSERT_EQ(::kill(*custode, SIGKILL), 0);
    // Gone, but reaped by the next start, not here: it stays this process's child until then.
    const auto pidfd = base::apri_pidfd(*custode);
    ASSERT_TRUE(pidfd);
    ASSERT_EQ(base::attendi_pidfd(pidfd->get(), 10s), true);
    const auto dopo = reale.esegui({"true"}, std::nullopt);
    ASSERT_FALSE(dopo);
    EXPECT_EQ(dopo.error(), ErroreIO::di("custode_perso"));
    ambito.reset();
    const auto fuori = reale.esegui({"true"}, std::nullopt);
    EXPECT_TRUE(fuori) << "outside the job: " << (fuori ? "" : fuori.error().codice);
}

}  // namespace
