#pragma once
// The repository configuration (/etc/lumora-installer/repo.toml), read at start and written
// into the installed system.

#include <string>
#include <string_view>

#include "lumora/errore.hpp"

namespace lumora {

struct Repo {
    std::string nome;
    std::string server;
    std::string url_chiave;
    std::string impronta;
    bool operator==(const Repo&) const = default;
};

// Parses the text of repo.toml: the four keys exactly once each, strings only, other keys
// ignored. The error's code is for diagnosis only.
RisultatoIO<Repo> leggi_repo(std::string_view testo);

// The four-line TOML text of the repository file; every value reads back unchanged.
RisultatoIO<std::string> serializza_repo(const Repo& repo);

}  // namespace lumora
