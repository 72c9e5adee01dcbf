#pragma once
// The block-device tree that `lsblk -J -b -o NAME,PATH,SIZE,TYPE,TRAN,RM,RO,MODEL,FSTYPE,
// PARTTYPENAME,UUID` prints, read once into one bounded model, and every question the service
// asks of it: the candidate target disks, the support medium of a log export, the encrypted
// devices of a target disk. Pure: the caller runs the command and passes its text.

#include <cstddef>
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
    // True only for the boolean true and the number 1, the two ways lsblk says "removable".
    bool uno() const;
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
    // Not a field of the record: kept when the text gives a string, none for any other value.
    // The boot-medium lookup matches file-system UUIDs with it.
    std::optional<std::string> uuid;
};

struct Elenco {
    std::vector<Nodo> blockdevices;
};

// The smallest disk worth offering: 24 GiB.
inline constexpr std::uint64_t dimensione_minima_disco = 25'769'803'776ULL;

// The reader's bound on nesting: arrays and objects open at once. A node costs two levels (its
// object and the `children` array around it) and the listing two more, so a tree that reads is
// at most 63 nodes deep.
inline constexpr std::size_t profondita_massima_lsblk = 128;

// Parses JSON text with at most `profondita_massima_lsblk` levels of nesting and nothing but
// white space after the top-level value; a repeated key of the block-device records is an error.
Lettura<nlohmann::json> json_da_lsblk(std::string_view testo);

// The whole tree, or the reader's message; there is no partial result. The one reader of lsblk's
// text: every user takes what it gives.
Lettura<Elenco> elenco_da_lsblk(std::string_view testo);

// The first node, in pre-order (the node itself, then each child's subtree in order), for which
// `prova` is true; null when there is none. Walked with a stack of its own, so a tree costs heap
// rather than call stack however deep it is.
template <typename F>
const Nodo* primo_in_preordine(const Nodo& radice, F&& prova) {
    std::vector<const Nodo*> pila{&radice};
    while (!pila.empty()) {
        const Nodo* nodo = pila.back();
        pila.pop_back();
        if (prova(*nodo)) return nodo;
        if (nodo->children)
            for (auto figlio = nodo->children->rbegin(); figlio != nodo->children->rend(); ++figlio)
                pila.push_back(&*figlio);
    }
    return nullptr;
}

// The candidate disks, in lsblk order: top-level whole disks that are neither zram, removable
// nor read-only, of at least 24 GiB, and that neither are nor contain the boot medium.
std::vector<Disco> dischi_da_elenco(const Elenco& elenco, const std::optional<std::string>& disco_avvio);

// The same read from lsblk's text, or the reader's message.
Lettura<std::vector<Disco>> dischi_da_lsblk(std::string_view testo, const std::optional<std::string>& disco_avvio);

// True when the node's `path`, or that of any node below it, is `percorso`.
bool contiene_percorso(const Nodo& nodo, std::string_view percorso);

// The path of the first partition below the node (pre-order, the node included) that carries
// vfat, ext4 or exfat.
std::optional<std::string> prima_partizione_dati(const Nodo& nodo);

// For a top-level node: the partition to export logs to, when the node is a removable (or USB)
// whole disk other than the boot medium.
std::optional<std::string> supporto_candidato(const Nodo& nodo, const std::optional<std::string>& disco_avvio);

// The encrypted devices of the first top-level node whose path is `disco`, in the order they
// can be closed: the last found in pre-order first, so that a device goes before the one it
// lies on. Empty when there is no such node or it holds none.
std::vector<std::string> cifrati_da_chiudere(const Elenco& elenco, std::string_view disco);

}  // namespace lumora
