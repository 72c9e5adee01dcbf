#pragma once
// The credentials document that archinstall reads with --creds: the only place where the
// installation's secrets are written for the installer.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumora {

// `root_enc_password` holds the root password's crypt hash; `encryption_password` the disk
// passphrase when one is given, unchanged.
nlohmann::json credenziali_archinstall(const std::string& hash_root,
                                       const std::optional<std::string>& password_cifratura);

}  // namespace lumora
