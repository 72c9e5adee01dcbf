#pragma once
// The wizard's command line.

#include <expected>
#include <filesystem>

#include "lumora/modalita.hpp"

namespace lumora::app {

struct Cli {
    Modalita modalita = Modalita::installer;
    std::filesystem::path socket = "/run/lumora/installer.sock";
    std::filesystem::path temi = "/usr/share/lumora-installer/temi";
};

// The options, or the exit status when the parse already ended the program: 0 after the
// usage was printed on standard output, 2 after a parse error on standard error.
std::expected<Cli, int> leggi_cli(int argc, const char* const* argv);

}  // namespace lumora::app
