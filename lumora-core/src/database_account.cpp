#include "lumora/database_account.hpp"

#include <cstddef>
#include <limits>

#include "base/decimale.hpp"
#include "base/parole.hpp"

namespace lumora {

namespace {

// The fields of a line between `separatore`s: n separators make n + 1 fields.
std::vector<std::string_view> campi(std::string_view testo, char separatore) {
    std::vector<std::string_view> fuori;
    while (true) {
        const auto p = testo.find(separatore);
        fuori.push_back(testo.substr(0, p));
        if (p == std::string_view::npos) return fuori;
        testo.remove_prefix(p + 1);
    }
}

// An optional leading "+" and then decimal digits alone, within 32 bits, as the C library reads
// a uid. A minus sign, a blank or any other character is refused.
std::optional<std::uint32_t> numero_uid(std::string_view testo) {
    const auto valore = base::decimale(testo, std::numeric_limits<std::uint32_t>::max(), base::Segno::piu_ammesso);
    if (!valore) return std::nullopt;
    return static_cast<std::uint32_t>(*valore);
}

}  // namespace

std::vector<std::string_view> righe_database(std::string_view testo) {
    return base::righe(testo, {.ritorno = base::RitornoCarrello::a_fine_riga});
}

std::string_view nome_della_riga(std::string_view riga) { return riga.substr(0, riga.find(':')); }

std::optional<VocePasswd> voce_passwd(std::string_view riga) {
    const auto c = campi(riga, ':');
    if (c.size() != 7) return std::nullopt;
    const auto uid = numero_uid(c[2]);
    if (!uid) return std::nullopt;
    return VocePasswd{c[0], *uid};
}

std::optional<VoceGroup> voce_group(std::string_view riga) {
    const auto c = campi(riga, ':');
    if (c.size() != 4) return std::nullopt;
    return VoceGroup{c[0], c[3]};
}

bool tra_i_membri(std::string_view membri, std::string_view nome) {
    if (membri.empty()) return false;
    for (auto m : campi(membri, ','))
        if (m == nome) return true;
    return false;
}

std::optional<std::uint32_t> uid_account(std::string_view passwd, std::string_view nome) {
    for (auto riga : righe_database(passwd)) {
        const auto voce = voce_passwd(riga);
        if (voce && voce->nome == nome) return voce->uid;
    }
    return std::nullopt;
}

bool nome_in_uso(std::string_view database, std::string_view nome) {
    for (auto riga : righe_database(database))
        if (nome_della_riga(riga) == nome) return true;
    return false;
}

bool membro_wheel(std::string_view group, std::string_view nome) {
    for (auto riga : righe_database(group)) {
        const auto voce = voce_group(riga);
        if (voce && voce->nome == "wheel" && tra_i_membri(voce->membri, nome)) return true;
    }
    return false;
}

}  // namespace lumora
