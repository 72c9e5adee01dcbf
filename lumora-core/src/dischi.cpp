#include "lumora/dischi.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <set>
#include <utility>

#include "lumora/utf8.hpp"

namespace lumora {

namespace {

using Json = nlohmann::json;

constexpr int profondita_massima = 128;

std::unexpected<ErroreLettura> errore(std::string testo) {
    return std::unexpected(ErroreLettura{std::move(testo)});
}

// The keys of Elenco and Nodo: only these count as repeated fields.
bool chiave_di_record(const std::string& k) {
    static const std::set<std::string, std::less<>> chiavi{
        "blockdevices", "name", "path", "size", "type", "rm", "ro",
        "model", "tran", "fstype", "parttypename", "children"};
    return chiavi.contains(k);
}

// Builds the JSON tree event by event, so that depth and repeated keys are seen while parsing
// (the generic parser keeps the last of two equal keys and has no depth bound).
class Costruttore {
public:
    Json radice;
    std::string errore_testo;

    bool null() { return valore(Json(nullptr)); }
    bool boolean(bool b) { return valore(Json(b)); }
    bool number_integer(Json::number_integer_t n) { return valore(Json(n)); }
    bool number_unsigned(Json::number_unsigned_t n) { return valore(Json(n)); }
    bool number_float(Json::number_float_t n, const std::string&) { return valore(Json(n)); }
    bool string(std::string& s) { return valore(Json(std::move(s))); }
    bool binary(Json::binary_t&) { return ferma("valore binario"); }

    bool start_object(std::size_t) { return apri(Json::object()); }
    bool key(std::string& k) {
        auto& livello = pila_.back();
        if (chiave_di_record(k) && livello.chiavi.contains(k)) return ferma("duplicate field `" + k + "`");
        livello.chiavi.insert(k);
        livello.chiave = std::move(k);
        return true;
    }
    bool end_object() { pila_.pop_back(); return true; }
    bool start_array(std::size_t) { return apri(Json::array()); }
    bool end_array() { pila_.pop_back(); return true; }

    bool parse_error(std::size_t posizione, const std::string&, const nlohmann::detail::exception& e) {
        (void)posizione;
        return ferma(e.what());
    }

private:
    struct Livello {
        Json* nodo;
        std::string chiave;
        std::set<std::string, std::less<>> chiavi;
    };
    std::vector<Livello> pila_;

    bool ferma(std::string testo) {
        if (errore_testo.empty()) errore_testo = std::move(testo);
        return false;
    }

    Json* metti(Json v) {
        if (pila_.empty()) {
            radice = std::move(v);
            return &radice;
        }
        auto& livello = pila_.back();
        if (livello.nodo->is_array()) {
            livello.nodo->push_back(std::move(v));
            return &livello.nodo->back();
        }
        auto& posto = (*livello.nodo)[livello.chiave];
        posto = std::move(v);
        return &posto;
    }
    bool valore(Json v) {
        metti(std::move(v));
        return true;
    }
    bool apri(Json v) {
        if (pila_.size() >= static_cast<std::size_t>(profondita_massima)) return ferma("recursion limit exceeded");
        Json* nodo = metti(std::move(v));
        pila_.push_back({nodo, {}, {}});
        return true;
    }
};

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

template <typename T, typename U>
Lettura<void> metti(T& destinazione, Lettura<U> letto) {
    if (!letto) return std::unexpected(std::move(letto).error());
    destinazione = std::move(letto).value();
    return {};
}

// The object form looks each field up by key, the array form by position.
template <typename R, std::size_t N, typename F>
Lettura<R> leggi_record(const Json& valore, const std::array<const char*, N>& nomi, const char* forma, F&& campo) {
    R record{};
    if (valore.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            auto it = valore.find(nomi[i]);
            auto fatto = campo(record, i, it == valore.end() ? nullptr : &*it);
            if (!fatto) return std::unexpected(std::move(fatto).error());
        }
        return record;
    }
    if (valore.is_array()) {
        if (valore.size() != N) return errore(std::string("invalid length ") + std::to_string(valore.size()) + ", expected " + forma);
        for (std::size_t i = 0; i < N; ++i) {
            auto fatto = campo(record, i, &valore[i]);
            if (!fatto) return std::unexpected(std::move(fatto).error());
        }
        return record;
    }
    return errore(std::string("invalid type, expected ") + forma);
}

Lettura<Nodo> nodo_da_valore(const Json& valore);

Lettura<std::vector<Nodo>> nodi_da_valore(const Json& valore, const char* nome) {
    if (!valore.is_array()) return errore(std::string("invalid type for `") + nome + "`, expected a sequence");
    std::vector<Nodo> nodi;
    nodi.reserve(valore.size());
    for (const auto& elemento : valore) {
        auto nodo = nodo_da_valore(elemento);
        if (!nodo) return std::unexpected(std::move(nodo).error());
        nodi.push_back(std::move(nodo).value());
    }
    return nodi;
}

Lettura<Nodo> nodo_da_valore(const Json& valore) {
    static constexpr std::array<const char*, 11> nomi{"name", "path", "size", "type", "rm", "ro",
                                                      "model", "tran", "fstype", "parttypename", "children"};
    return leggi_record<Nodo>(valore, nomi, "struct Nodo with 11 elements",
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
    });
}

// Whether some node below `nodo` (not `nodo` itself) satisfies the test.
template <typename F>
bool sotto(const Nodo& nodo, const F& prova) {
    if (!nodo.children) return false;
    for (const auto& figlio : *nodo.children)
        if (prova(figlio) || sotto(figlio, prova)) return true;
    return false;
}

}  // namespace

bool Flag::vero() const {
    if (const bool* b = std::get_if<bool>(&valore)) return *b;
    return std::get<std::uint8_t>(valore) != 0;
}

Lettura<Json> json_da_lsblk(std::string_view testo) {
    Costruttore costruttore;
    bool riuscito = false;
    try {
        riuscito = Json::sax_parse(testo, &costruttore, Json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return errore(e.what());
    }
    if (!riuscito) return errore(costruttore.errore_testo.empty() ? "testo non valido" : costruttore.errore_testo);
    return std::move(costruttore.radice);
}

Lettura<Elenco> elenco_da_lsblk(std::string_view testo) {
    auto albero = json_da_lsblk(testo);
    if (!albero) return std::unexpected(std::move(albero).error());
    static constexpr std::array<const char*, 1> nomi{"blockdevices"};
    return leggi_record<Elenco>(*albero, nomi, "struct Elenco with 1 element",
                                [](Elenco& e, std::size_t, const Json* v) -> Lettura<void> {
        if (v == nullptr) return errore("missing field `blockdevices`");
        return metti(e.blockdevices, nodi_da_valore(*v, "blockdevices"));
    });
}

Lettura<std::vector<Disco>> dischi_da_lsblk(std::string_view testo, const std::optional<std::string>& disco_avvio) {
    auto elenco = elenco_da_lsblk(testo);
    if (!elenco) return std::unexpected(std::move(elenco).error());

    std::vector<Disco> dischi;
    for (const auto& nodo : elenco->blockdevices) {
        if (!nodo.type || *nodo.type != "disk") continue;
        if (nodo.name.starts_with("zram")) continue;
        if (!nodo.rm || nodo.rm->vero()) continue;
        if (!nodo.ro || nodo.ro->vero()) continue;
        if (!nodo.size || *nodo.size < dimensione_minima_disco) continue;
        if (disco_avvio) {
            if (nodo.path == *disco_avvio) continue;
            if (sotto(nodo, [&](const Nodo& n) { return n.path == *disco_avvio; })) continue;
        }

        Disco disco;
        disco.percorso = nodo.path;
        if (nodo.model) {
            std::string modello(rifila_spazi(*nodo.model));
            if (!modello.empty()) disco.modello = std::move(modello);
        }
        disco.nome = disco.modello ? *disco.modello : nodo.name;
        disco.dimensione = *nodo.size;
        disco.trasporto = nodo.tran;
        disco.contiene_dati = sotto(nodo, [](const Nodo& n) { return n.fstype.has_value(); });
        disco.contiene_windows = sotto(nodo, [](const Nodo& n) {
            return (n.fstype && (*n.fstype == "ntfs" || *n.fstype == "BitLocker")) ||
                   (n.parttypename && *n.parttypename == "Microsoft basic data");
        });
        dischi.push_back(std::move(disco));
    }
    return dischi;
}

}  // namespace lumora
