#pragma once
// The rules for the user's entries, applied by the page while typing and again by the service
// when the entries arrive for real. Each rule answers a Verdetto: the value passes, or one fixed code.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/errore.hpp"
#include "lumora/piano.hpp"

namespace lumora {

// "hostname_non_valido" when the name is not 1-63 bytes of [a-z0-9-] starting and ending
// with a letter or digit.
Verdetto verifica_hostname(std::string_view nome);

// "password_corta" below 8 Unicode characters, then "password_diverse" when the confirmation
// differs byte for byte.
Verdetto verifica_password(std::string_view password, std::string_view conferma);

// "nome_utente_non_valido" for a name outside [a-z_][a-z0-9_-]{0,31}; "nome_utente_riservato"
// for a reserved name or one that already has a line in `database` (text in /etc/passwd format),
// whatever the shape of that line.
Verdetto verifica_nome_utente(std::string_view nome, std::string_view database);

// A user name made from the first word of a full name; never empty ("utente" when nothing is left).
std::string suggerisci_nome_utente(std::string_view nome_completo);

// How many characters (code points) of a password `forza_password` rates.
inline constexpr std::size_t caratteri_valutati = 128;

// The zxcvbn rating of the first `caratteri_valutati` characters folded into three levels:
// scores 0-1 debole, 2 media, 3-4 robusta. Never fails; invalid UTF-8 counts as U+FFFD.
Livello forza_password(std::string_view password);

// The account database without the lines of `nome` when the first well-formed line of that
// name (database_account.hpp) carries a uid of at least 1000: the account that first boot
// created itself, which may be validated again. Otherwise the text unchanged.
std::string database_senza_account_creato(std::string_view database, std::string_view nome);

}  // namespace lumora
