#pragma once
// The pure readings behind the network methods, apart so that they test without nmcli.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "esecutore.hpp"

namespace lumora::metodi {

// nmcli's terse output: lines, each split at unescaped colons; a backslash escapes the next
// character, a lone backslash at the end of a line stays.
std::vector<std::vector<std::string>> leggi_terse(std::string_view testo);

// The SIGNAL field: an optional "+" and digits up to 255, capped at 100; anything else is 0.
unsigned segnale_da_campo(std::string_view campo);

// The Wi-Fi list answered by `reti`: one object per SSID (the strongest line wins, the first
// on a tie), in byte order of the SSID.
nlohmann::json reti_da_elenco(std::string_view testo);

// The first active "Server = URL" of a mirror list, without "$repo/os/$arch".
std::optional<std::string> mirror_da_elenco(std::string_view testo);

// The answer of `connetti` for the outcome of an activating nmcli command.
Risultato<nlohmann::json> esito_connessione(const Uscita& uscita);

}  // namespace lumora::metodi
