#pragma once
// The wizard's command line.

#include <filesystem>
#include <optional>
#include <string>

#include "base/risultato.hpp"
#include "lumora/modalita.hpp"

namespace lumora::app {

struct Cli {
    Modalita modalita = Modalita::installer;
    std::filesystem::path socket = "/run/lumora/installer.sock";
    std::filesystem::path temi = "/usr/share/lumora-installer/temi";
};

// The options, or the exit status when the parse already ended the program: 0 after the
// usage was printed on standard output, 2 after a parse error on standard error.
base::Risultato<Cli, int> leggi_cli(int argc, const char* const* argv);

// A start-up input file (the kernel command line, the configured theme name) whole as UTF-8
// text, untrimmed, or nothing on any failure: missing, unreadable, a directory, not UTF-8.
std::optional<std::string> leggi_testo(const std::filesystem::path& percorso);

}  // namespace lumora::app
