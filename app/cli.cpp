#include "cli.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "base/descrittore.hpp"
#include "base/utf8.hpp"

namespace lumora::app {

base::Risultato<Cli, int> leggi_cli(int argc, const char* const* argv) {
    Cli cli;
    std::string modalita = "installer";
    std::string socket = cli.socket.native();
    std::string temi = cli.temi.native();

    CLI::App app{"Lumora Installer: installazione e primo avvio", "lumora-installer"};
    app.add_option("--modalita", modalita, "Modalità del wizard")
        ->type_name("MODALITA")
        ->check(CLI::IsMember({"installer", "primo-avvio"}))
        ->capture_default_str();
    app.add_option("--socket", socket, "Socket del servizio")->type_name("SOCKET")->capture_default_str();
    app.add_option("--temi", temi, "Cartella dei temi")->type_name("TEMI")->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int codice = app.exit(e);
        return std::unexpected(codice == 0 ? 0 : 2);
    }
    cli.modalita = modalita_da_nome(modalita).value_or(Modalita::installer);
    cli.socket = socket;
    cli.temi = temi;
    return cli;
}

std::optional<std::string> leggi_testo(const std::filesystem::path& percorso) {
    // Plain read(2): a stream would throw on a read error (a directory gives EISDIR).
    auto file = base::apri_lettura(percorso);
    if (!file) return std::nullopt;
    auto testo = base::leggi_tutto(file->get());
    if (!testo || !base::utf8_valido(*testo)) return std::nullopt;
    return std::move(*testo);
}

}  // namespace lumora::app
