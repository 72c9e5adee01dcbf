#pragma once
// The pure readings behind the network methods, apart so that they test without nmcli; nmcli's
// own output is read by lumora/nmcli.hpp.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "esecutore.hpp"

namespace lumora::metodi {

// The first active "Server = URL" of a mirror list, without "$repo/os/$arch".
std::optional<std::string> mirror_da_elenco(std::string_view testo);

// The answer of `connetti` for the outcome of an activating nmcli command given `ssid`.
Risultato<nlohmann::json> esito_connessione(const Uscita& uscita, std::string_view ssid);

}  // namespace lumora::metodi
