#pragma once
// The one reader of the account databases' lines, /etc/passwd and /etc/group. The user-name
// check of `valida`, `crea_account`, `concludi` and the simulated group file all read the lines
// through here, so that they never disagree about what a line says.
//
// A passwd line is an account only when it is well formed: exactly seven colon-separated fields
// and a uid that fits in 32 bits, written as decimal digits with an optional leading "+" (no
// minus, no blank). Any other line is
// no account of anyone's, yet the name in its first field stays taken: such a name can neither
// be created again nor be handed its password as an existing account.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumora {

// The first uid of an ordinary account; those below belong to the system.
inline constexpr std::uint32_t primo_uid_ordinario = 1000;

// The lines of a database text for reading their fields: base::righe with a carriage return
// that ends a line dropped, the last line's too. A line written back as it was read is taken
// from base::righe with the carriage return kept instead.
std::vector<std::string_view> righe_database(std::string_view testo);

// The first field of a line (the text before its first ":", the whole line without one): the
// name a line of either database gives, whatever its shape.
std::string_view nome_della_riga(std::string_view riga);

// A well-formed passwd line, as above.
struct VocePasswd {
    std::string_view nome;
    std::uint32_t uid;
};
std::optional<VocePasswd> voce_passwd(std::string_view riga);

// A group line of exactly four colon-separated fields: the group's name and its comma-separated
// member list (possibly empty).
struct VoceGroup {
    std::string_view nome;
    std::string_view membri;
};
std::optional<VoceGroup> voce_group(std::string_view riga);

// True when `nome` is one of the comma-separated members.
bool tra_i_membri(std::string_view membri, std::string_view nome);

// The uid of the first well-formed passwd line of `nome`; none when there is no such line.
std::optional<std::uint32_t> uid_account(std::string_view passwd, std::string_view nome);

// True when some line of the database, of whatever shape, gives `nome` as its first field.
bool nome_in_uso(std::string_view database, std::string_view nome);

// True when some group line named "wheel" has `nome` among its members.
bool membro_wheel(std::string_view group, std::string_view nome);

}  // namespace lumora
