#include "lumora/dischi.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <set>
#include <utility>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "record_json.hpp"

namespace lumora {

namespace {

using Json = nlohmann::json;

std::unexpected<ErroreLettura> errore(std::string testo) {
    return std::unexpected(ErroreLettura{std::move(testo)});
}

// The keys of Elenco and Nodo: only these count as repeated fields.
bool chiave_di_record(std::string_view k) {
    static const std::set<std::string, std::less<>> chiavi{
        "blockdevices", "name", "path", "size", "type", "rm", "ro",
        "model", "tran", "fstype", "parttypename", "children"};
    return chiavi.contains(k);
}

// Field converters; `v` is null when the key is absent.
Lettura<std::string> testo(const Json* v, const char* nome) {
    if (v == nullptr) return errore(std::string("missing field `") + nome + "`");
    if (!v->is_string()) return errore(std::string("invalid type for `") + nome + "`, expected a string");
    return v->get<std::string>();
}

Lettura<std::optional<std::string>> testo_opzionale(const Json* v, const char* nome) {
    if (v == nullptr || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return errore(std::string("invalid type for `") + nome + "`, expected a string");
    return std::optional<std::string>{v->get<std::string>()};
}

Lettura<std::optional<std::uint64_t>> intero_opzionale(const Json* v, const char* nome) {
    if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
    if (v->is_number_unsigned()) return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return std::optional<std::uint64_t>{static_cast<std::uint64_t>(v->get<std::int64_t>())};
    return errore(std::string("invalid type for `") + nome + "`, expected u64");
}

Lettura<std::optional<Flag>> flag_opzionale(const Json* v) {
    if (v == nullptr || v->is_null()) return std::optional<Flag>{};
    if (v->is_boolean()) return std::optional<Flag>{Flag{v->get<bool>()}};
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 255)
        return std::optional<Flag>{Flag{static_cast<std::uint8_t>(v->get<std::uint64_t>())}};
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= 255)
        return std::optional<Flag>{Flag{static_cast<std::uint8_t>(v->get<std::int64_t>())}};
    return errore("data did not match any variant of untagged enum Flag");
}

using record_json::metti;

// The object form looks each field up by key, the array form by position.
template <typename R, std::size_t N, typename F>
Lettura<R> leggi_record(const Json& valore, const std::array<const char*, N>& nomi, const char* forma, F&& campo) {
    return record_json::leggi_record<R>(
        valore, nomi, std::forward<F>(campo),
        [&](std::size_t n) {
            return ErroreLettura{std::string("invalid length ") + std::to_string(n) + ", expected " + forma};
        },
        [&] { return ErroreLettura{std::string("invalid type, expected ") + forma}; });
}

Lettura<Nodo> nodo_da_valore(const Json& valore);

Lettura<std::vector<Nodo>> nodi_da_valore(const Json& valore, const char* nome) {
    if (!valore.is_array()) return errore(std::string("invalid type for `") + nome + "`, expected a sequence");
    std::vector<Nodo> nodi;
    nodi.reserve(valore.size());
    for (const auto& elemento : valore) {
        nodi.push_back(TRY(nodo_da_valore(elemento)));
    }
    return nodi;
}

Lettura<Nodo> nodo_da_valore(const Json& valore) {
    static constexpr std::array<const char*, 11> nomi{"name", "path", "size", "type", "rm", "ro",
                                                      "model", "tran", "fstype", "parttypename", "children"};
    // Recursive, but only as deep as the tree that json_da_lsblk let through.
    Nodo nodo = TRY(leggi_record<Nodo>(valore, nomi, "struct Nodo with 11 elements",
                                       [](Nodo& n, std::size_t i, const Json* v) -> Lettura<void> {
        const char* nome = nomi[i];
        switch (i) {
            case 0: return metti(n.name, testo(v, nome));
            case 1: return metti(n.path, testo(v, nome));
            case 2: return metti(n.size, intero_opzionale(v, nome));
            case 3: return metti(n.type, testo_opzionale(v, nome));
            case 4: return metti(n.rm, flag_opzionale(v));
            case 5: return metti(n.ro, flag_opzionale(v));
            case 6: return metti(n.model, testo_opzionale(v, nome));
            case 7: return metti(n.tran, testo_opzionale(v, nome));
            case 8: return metti(n.fstype, testo_opzionale(v, nome));
            case 9: return metti(n.parttypename, testo_opzionale(v, nome));
            default:
                if (v == nullptr || v->is_null()) return {};
                return metti(n.children, nodi_da_valore(*v, nome));
        }
    }));
    // The UUID is no field of the record, so any value is accepted; only a string names one.
    if (valore.is_object()) {
        const auto uuid = valore.find("uuid");
        if (uuid != valore.end() && uuid->is_string()) nodo.uuid = uuid->get<std::string>();
    }
    return nodo;
}

// Whether some node below `nodo` (not `nodo` itself) satisfies the test.
template <typename F>
bool sotto(const Nodo& nodo, const F& prova) {
    return primo_in_preordine(nodo, [&](const Nodo& n) { return &n != &nodo && prova(n); }) != nullptr;
}

bool testo_uguale(const std::optional<std::string>& campo, std::string_view valore) {
    return campo && *campo == valore;
}

}  // namespace

bool Flag::vero() const {
    if (const bool* b = std::get_if<bool>(&valore)) return *b;
    return std::get<std::uint8_t>(valore) != 0;
}

bool Flag::uno() const {
    if (const bool* b = std::get_if<bool>(&valore)) return *b;
    return std::get<std::uint8_t>(valore) == 1;
}

Lettura<Json> json_da_lsblk(std::string_view testo) {
    // Depth and repeated keys are seen while parsing: the generic parser keeps the last of two
    // equal keys and has no depth bound.
    static constexpr base::RegoleJson regole{.profondita_massima = profondita_massima_lsblk,
                                             .chiave_unica = [](std::size_t, std::string_view k) {
                                                 return chiave_di_record(k);
                                             }};
    auto albero = base::albero_json(testo, regole);
    if (albero) return std::move(*albero);
    auto& e = albero.error();
    switch (e.tipo) {
        case base::ErroreJson::Tipo::profondita: return errore("recursion limit exceeded");
        case base::ErroreJson::Tipo::chiave_ripetuta: return errore("duplicate field `" + e.testo + "`");
        default: return errore(e.testo.empty() ? "testo non valido" : e.testo);
    }
}

Lettura<Elenco> elenco_da_lsblk(std::string_view testo) {
    const Json albero = TRY(json_da_lsblk(testo));
    static constexpr std::array<const char*, 1> nomi{"blockdevices"};
    return leggi_record<Elenco>(albero, nomi, "struct Elenco with 1 element",
                                [](Elenco& e, std::size_t, const Json* v) -> Lettura<void> {
        if (v == nullptr) return errore("missing field `blockdevices`");
        return metti(e.blockdevices, nodi_da_valore(*v, "blockdevices"));
    });
}

std::vector<Disco> dischi_da_elenco(const Elenco& elenco, const std::optional<std::string>& disco_avvio) {
    std::vector<Disco> dischi;
    for (const auto& nodo : elenco.blockdevices) {
        if (!nodo.type || *nodo.type != "disk") continue;
        if (nodo.name.starts_with("zram")) continue;
        if (!nodo.rm || nodo.rm->vero()) continue;
        if (!nodo.ro || nodo.ro->vero()) continue;
        if (!nodo.size || *nodo.size < dimensione_minima_disco) continue;
        if (disco_avvio && contiene_percorso(nodo, *disco_avvio)) continue;

        Disco disco;
        disco.percorso = nodo.path;
        if (nodo.model) {
            std::string modello(base::rifila_spazi(*nodo.model));
            if (!modello.empty()) disco.modello = std::move(modello);
        }
        disco.nome = disco.modello ? *disco.modello : nodo.name;
        disco.dimensione = *nodo.size;
        disco.trasporto = nodo.tran;
        disco.contiene_dati = sotto(nodo, [](const Nodo& n) { return n.fstype.has_value(); });
        disco.contiene_windows = sotto(nodo, [](const Nodo& n) {
            return testo_uguale(n.fstype, "ntfs") || testo_uguale(n.fstype, "BitLocker") ||
                   testo_uguale(n.parttypename, "Microsoft basic data");
        });
        dischi.push_back(std::move(disco));
    }
    return dischi;
}

Lettura<std::vector<Disco>> dischi_da_lsblk(std::string_view testo, const std::optional<std::string>& disco_avvio) {
    return dischi_da_elenco(TRY(elenco_da_lsblk(testo)), disco_avvio);
}

bool contiene_percorso(const Nodo& nodo, std::string_view percorso) {
    return primo_in_preordine(nodo, [&](const Nodo& n) { return n.path == percorso; }) != nullptr;
}

std::optional<std::string> prima_partizione_dati(const Nodo& nodo) {
    const Nodo* trovata = primo_in_preordine(nodo, [](const Nodo& n) {
        return testo_uguale(n.type, "part") &&
               (testo_uguale(n.fstype, "vfat") || testo_uguale(n.fstype, "ext4") || testo_uguale(n.fstype, "exfat"));
    });
    if (trovata == nullptr) return std::nullopt;
    return trovata->path;
}

std::optional<std::string> supporto_candidato(const Nodo& nodo, const std::optional<std::string>& disco_avvio) {
    if (!testo_uguale(nodo.type, "disk")) return std::nullopt;
    const bool rimovibile = nodo.rm && nodo.rm->uno();
    if (!rimovibile && !testo_uguale(nodo.tran, "usb")) return std::nullopt;
    // The live medium is often a removable USB stick with a vfat partition: never write to it.
    if (disco_avvio && contiene_percorso(nodo, *disco_avvio)) return std::nullopt;
    return prima_partizione_dati(nodo);
}

std::vector<std::string> cifrati_da_chiudere(const Elenco& elenco, std::string_view disco) {
    std::vector<std::string> nomi;
    for (const auto& nodo : elenco.blockdevices) {
        if (nodo.path != disco) continue;
        primo_in_preordine(nodo, [&](const Nodo& n) {
            if (testo_uguale(n.type, "crypt")) nomi.push_back(n.name);
            return false;
        });
        break;
    }
    return {std::make_move_iterator(nomi.rbegin()), std::make_move_iterator(nomi.rend())};
}

}  // namespace lumora
