#include "base/json.hpp"

#include <exception>
#include <optional>
#include <vector>

namespace base {

namespace {

using Json = nlohmann::json;

class Costruttore {
public:
    explicit Costruttore(const RegoleJson& regole) : regole_(regole) {}

    Json radice;
    std::optional<ErroreJson> errore;

    bool null() { return valore([] { return Json(nullptr); }); }
    bool boolean(bool b) { return valore([b] { return Json(b); }); }
    bool number_integer(Json::number_integer_t n) { return valore([n] { return Json(n); }); }
    bool number_unsigned(Json::number_unsigned_t n) { return valore([n] { return Json(n); }); }
    bool number_float(Json::number_float_t n, const std::string&) { return valore([n] { return Json(n); }); }
    bool string(std::string& s) { return valore([&s] { return Json(std::move(s)); }); }
    // JSON text has no binary values; only the binary formats give them.
    bool binary(Json::binary_t&) { return ferma(ErroreJson::Tipo::sintassi, "valore binario"); }

    bool start_object(std::size_t) { return apri(Json::value_t::object); }
    bool start_array(std::size_t) { return apri(Json::value_t::array); }
    bool end_object() { return chiudi(); }
    bool end_array() { return chiudi(); }

    bool key(std::string& k) {
        if (pieno()) return ferma(ErroreJson::Tipo::profondita, {});
        if (pila_.back().nodo == nullptr) return true;  // inside a value that is not kept
        if (regole_.chiave_unica != nullptr && regole_.chiave_unica(pila_.size(), k)) {
            auto& viste = pila_.back().viste;
            for (const auto& vista : viste)
                if (vista == k) return ferma(ErroreJson::Tipo::chiave_ripetuta, k);
            viste.push_back(k);
        }
        if (regole_.scarta != nullptr && regole_.scarta(pila_.size(), k)) {
            scarta_prossimo_ = true;
            return true;
        }
        chiave_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return ferma(ErroreJson::Tipo::sintassi, e.what());
    }

private:
    struct Livello {
        Json* nodo;                      // null for an array or object that is not kept
        std::vector<std::string> viste;  // the keys given so far that may not repeat
    };
    enum class Passo { costruisci, scarta, ferma };

    const RegoleJson& regole_;
    std::vector<Livello> pila_;
    std::string chiave_;
    bool scarta_prossimo_ = false;  // the member whose key came last is not kept
    std::size_t valori_ = 0;

    bool ferma(ErroreJson::Tipo tipo, std::string testo) {
        if (!errore) errore = ErroreJson{tipo, std::move(testo)};
        return false;
    }
    // Whether the innermost level allowed is open and must stay empty.
    bool pieno() const { return regole_.ultimo_livello_vuoto && pila_.size() >= regole_.profondita_massima; }

    // What becomes of the value that starts now; counts it when it is kept.
    Passo passo() {
        if (scarta_prossimo_ || (!pila_.empty() && pila_.back().nodo == nullptr)) {
            scarta_prossimo_ = false;
            return Passo::scarta;
        }
        if (++valori_ > regole_.valori_massimi) {
            ferma(ErroreJson::Tipo::troppi_valori, {});
            return Passo::ferma;
        }
        return Passo::costruisci;
    }

    Json* inserisci(Json&& v) {
        if (pila_.empty()) {
            radice = std::move(v);
            return &radice;
        }
        Json& contenitore = *pila_.back().nodo;
        if (contenitore.is_array()) {
            contenitore.push_back(std::move(v));
            return &contenitore.back();
        }
        Json& posto = contenitore[chiave_];
        posto = std::move(v);
        return &posto;
    }
    // The value is made only when it is kept: a member that is not kept costs no allocation.
    template <class Crea>
    bool valore(Crea&& crea) {
        if (pila_.empty() && !regole_.scalare_in_cima) return ferma(ErroreJson::Tipo::scalare_in_cima, {});
        if (pieno()) return ferma(ErroreJson::Tipo::profondita, {});
        switch (passo()) {
            case Passo::ferma: return false;
            case Passo::scarta: return true;
            case Passo::costruisci: break;
        }
        inserisci(crea());
        return true;
    }
    bool apri(Json::value_t tipo) {
        if (pila_.size() >= regole_.profondita_massima) return ferma(ErroreJson::Tipo::profondita, {});
        switch (passo()) {
            case Passo::ferma: return false;
            case Passo::scarta: pila_.push_back({nullptr, {}}); return true;
            case Passo::costruisci: break;
        }
        pila_.push_back({inserisci(Json(tipo)), {}});
        return true;
    }
    bool chiudi() {
        pila_.pop_back();
        return true;
    }
};

}  // namespace

Risultato<nlohmann::json, ErroreJson> albero_json(std::string_view testo, const RegoleJson& regole) {
    if (testo.find('\0') != std::string_view::npos)
        return std::unexpected(ErroreJson{ErroreJson::Tipo::sintassi, "byte NUL nel testo"});
    if (!regole.bom_ammesso && testo.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(ErroreJson{ErroreJson::Tipo::sintassi, "segno di ordine dei byte"});
    Costruttore costruttore(regole);
    bool riuscito = false;
    try {
        riuscito = Json::sax_parse(testo, &costruttore, Json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return std::unexpected(ErroreJson{ErroreJson::Tipo::sintassi, e.what()});
    }
    if (!riuscito) {
        if (costruttore.errore) return std::unexpected(std::move(*costruttore.errore));
        return std::unexpected(ErroreJson{ErroreJson::Tipo::sintassi, {}});
    }
    return std::move(costruttore.radice);
}

}  // namespace base
