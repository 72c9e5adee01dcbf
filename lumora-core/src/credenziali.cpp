#include "lumora/credenziali.hpp"

namespace lumora {

nlohmann::json credenziali_archinstall(const std::string& hash_root,
                                       const std::optional<std::string>& password_cifratura) {
    nlohmann::json documento = nlohmann::json::object();
    documento["root_enc_password"] = hash_root;
    if (password_cifratura) documento["encryption_password"] = *password_cifratura;
    return documento;
}

}  // namespace lumora
