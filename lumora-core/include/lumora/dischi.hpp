#pragma once
// The block-device tree that `lsblk -J -b -o NAME,PATH,SIZE,TYPE,TRAN,RM,RO,MODEL,FSTYPE,
// PARTTYPENAME,UUID` prints, and the candidate target disks drawn from it. Pure: the caller
// runs the command and passes its text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumora/piano.hpp"
#include "lumora/piano_json.hpp"

namespace lumora {

// lsblk writes RM and RO as booleans or, in older versions, as 0/1.
struct Flag {
    std::variant<bool, std::uint8_t> valore;
    // False only for the boolean false and the number 0.
    bool vero() const;
    bool operator==(const Flag&) const = default;
};

struct Nodo {
    std::string name;
    std::string path;
    std::optional<std::uint64_t> size;
    std::optional<std::string> type;
    std::optional<Flag> rm;
    std::optional<Flag> ro;
    std::optional<std::string> model;
    std::optional<std::string> tran;
    std::optional<std::string> fstype;
    std::optional<std::string> parttypename;
    std::optional<std::vector<Nodo>> children;
};

struct Elenco {
    std::vector<Nodo> blockdevices;
};

// The smallest disk worth offering: 24 GiB.
inline constexpr std::uint64_t dimensione_minima_disco = 25'769'803'776ULL;

// Parses JSON text with at most 128 levels of nesting and nothing but white space after the
// top-level value; a repeated key of the block-device records is an error.
Lettura<nlohmann::json> json_da_lsblk(std::string_view testo);

// The whole tree, or the reader's message; there is no partial result.
Lettura<Elenco> elenco_da_lsblk(std::string_view testo);

// The candidate disks, in lsblk order: top-level whole disks that are neither zram, removable
// nor read-only, of at least 24 GiB, and that neither are nor contain the boot medium.
Lettura<std::vector<Disco>> dischi_da_lsblk(std::string_view testo, const std::optional<std::string>& disco_avvio);

}  // namespace lumora
