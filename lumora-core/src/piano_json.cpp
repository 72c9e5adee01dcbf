#include "lumora/piano_json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "record_json.hpp"

namespace lumora {

namespace {

using Json = nlohmann::json;

std::unexpected<ErroreLettura> errore(std::string testo) {
    return std::unexpected(ErroreLettura{std::move(testo)});
}

// Converters of one field. `v` is null when the key is absent.
Lettura<std::string> testo(const Json* v, const char* nome) {
    if (v == nullptr) return errore(std::string("manca ") + nome);
    if (!v->is_string()) return errore(std::string(nome) + ": atteso un testo");
    return v->get<std::string>();
}

Lettura<std::optional<std::string>> testo_opzionale(const Json* v, const char* nome) {
    if (v == nullptr || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return errore(std::string(nome) + ": atteso un testo o null");
    return std::optional<std::string>{v->get<std::string>()};
}

Lettura<bool> booleano(const Json* v, const char* nome) {
    if (v == nullptr) return errore(std::string("manca ") + nome);
    if (!v->is_boolean()) return errore(std::string(nome) + ": atteso true o false");
    return v->get<bool>();
}

Lettura<std::uint64_t> intero(const Json* v, const char* nome) {
    if (v == nullptr) return errore(std::string("manca ") + nome);
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // Values built in code rather than parsed hold small integers as signed.
    if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return errore(std::string(nome) + ": atteso un intero senza segno");
}

template <typename E, std::size_t N>
Lettura<E> enumerazione(const Json* v, const char* nome, const std::array<std::pair<const char*, E>, N>& parole) {
    if (v == nullptr) return errore(std::string("manca ") + nome);
    const std::string* parola = nullptr;
    if (v->is_string()) {
        parola = v->get_ptr<const std::string*>();
    } else if (v->is_object() && v->size() == 1 && v->begin().value().is_null()) {
        parola = &v->begin().key();
    }
    if (parola != nullptr)
        for (const auto& [p, e] : parole)
            if (*parola == p) return e;
    return errore(std::string(nome) + ": valore non ammesso");
}

constexpr std::array<std::pair<const char*, Profilo>, 2> parole_profilo{{{"base", Profilo::base}, {"desktop", Profilo::desktop}}};
constexpr std::array<std::pair<const char*, Desktop>, 2> parole_desktop{{{"dms", Desktop::dms}, {"noctalia", Desktop::noctalia}}};
constexpr std::array<std::pair<const char*, Tema>, 2> parole_tema{{{"scuro", Tema::scuro}, {"chiaro", Tema::chiaro}}};

using record_json::metti;

template <typename R, std::size_t N, typename F>
Lettura<R> leggi_record(const Json& valore, const std::array<const char*, N>& nomi, F&& campo) {
    return record_json::leggi_record<R>(
        valore, nomi, std::forward<F>(campo), [](std::size_t) { return ErroreLettura{"numero di elementi errato"}; },
        [] { return ErroreLettura{"atteso un oggetto o un array"}; });
}

}  // namespace

Lettura<PianoInstallazione> piano_da_valore(const Json& valore) {
    static constexpr std::array<const char*, 9> nomi{"lingua",   "tastiera",           "fuso",
                                                     "disco",    "hostname",           "cifratura",
                                                     "password_cifratura", "profilo", "blocco_spegnimento"};
    return leggi_record<PianoInstallazione>(valore, nomi, [](PianoInstallazione& p, std::size_t i, const Json* v) -> Lettura<void> {
        const char* n = nomi[i];
        switch (i) {
            case 0: return metti(p.lingua, testo(v, n));
            case 1: return metti(p.tastiera, testo(v, n));
            case 2: return metti(p.fuso, testo(v, n));
            case 3: return metti(p.disco, testo(v, n));
            case 4: return metti(p.hostname, testo(v, n));
            case 5: return metti(p.cifratura, booleano(v, n));
            case 6: return metti(p.password_cifratura, testo_opzionale(v, n));
            case 7: return metti(p.profilo, enumerazione(v, n, parole_profilo));
            default: return metti(p.blocco_spegnimento, booleano(v, n));
        }
    });
}

Lettura<Account> account_da_valore(const Json& valore) {
    static constexpr std::array<const char*, 4> nomi{"nome_completo", "nome_utente", "password", "accesso_automatico"};
    return leggi_record<Account>(valore, nomi, [](Account& a, std::size_t i, const Json* v) -> Lettura<void> {
        const char* n = nomi[i];
        switch (i) {
            case 0: return metti(a.nome_completo, testo(v, n));
            case 1: return metti(a.nome_utente, testo(v, n));
            case 2: return metti(a.password, testo(v, n));
            default: return metti(a.accesso_automatico, booleano(v, n));
        }
    });
}

Lettura<Preferenze> preferenze_da_valore(const Json& valore) {
    static constexpr std::array<const char*, 7> nomi{"desktop",          "tema", "meteo", "posizione_automatica",
                                                     "rilevamento_portali", "controllo_aggiornamenti",
                                                     "blocco_spegnimento"};
    return leggi_record<Preferenze>(valore, nomi, [](Preferenze& p, std::size_t i, const Json* v) -> Lettura<void> {
        const char* n = nomi[i];
        switch (i) {
            case 0: return metti(p.desktop, enumerazione(v, n, parole_desktop));
            case 1: return metti(p.tema, enumerazione(v, n, parole_tema));
            case 2: return metti(p.meteo, booleano(v, n));
            case 3: return metti(p.posizione_automatica, booleano(v, n));
            case 4: return metti(p.rilevamento_portali, booleano(v, n));
            case 5: return metti(p.controllo_aggiornamenti, booleano(v, n));
            default: return metti(p.blocco_spegnimento, booleano(v, n));
        }
    });
}

Lettura<Disco> disco_da_valore(const Json& valore) {
    static constexpr std::array<const char*, 7> nomi{"percorso",  "nome",          "modello",         "dimensione",
                                                     "trasporto", "contiene_dati", "contiene_windows"};
    return leggi_record<Disco>(valore, nomi, [](Disco& d, std::size_t i, const Json* v) -> Lettura<void> {
        const char* n = nomi[i];
        switch (i) {
            case 0: return metti(d.percorso, testo(v, n));
            case 1: return metti(d.nome, testo(v, n));
            case 2: return metti(d.modello, testo_opzionale(v, n));
            case 3: return metti(d.dimensione, intero(v, n));
            case 4: return metti(d.trasporto, testo_opzionale(v, n));
            case 5: return metti(d.contiene_dati, booleano(v, n));
            default: return metti(d.contiene_windows, booleano(v, n));
        }
    });
}

Lettura<std::vector<Disco>> dischi_da_valore(const Json& valore) {
    if (!valore.is_array()) return errore("atteso un array di dischi");
    std::vector<Disco> dischi;
    dischi.reserve(valore.size());
    for (const auto& elemento : valore) {
        dischi.push_back(TRY(disco_da_valore(elemento)));
    }
    return dischi;
}

std::optional<Disco> disco_per_percorso(const std::vector<Disco>& dischi, std::string_view percorso) {
    for (const auto& d : dischi)
        if (d.percorso == percorso) return d;
    return std::nullopt;
}

std::string_view nome_esito(Esito e) {
    switch (e) {
        case Esito::ok: return "ok";
        case Esito::avviso: return "avviso";
        case Esito::blocca: return "blocca";
    }
    return "ok";
}

std::string_view nome_livello(Livello l) {
    switch (l) {
        case Livello::debole: return "debole";
        case Livello::media: return "media";
        case Livello::robusta: return "robusta";
    }
    return "debole";
}

Json disco_in_valore(const Disco& d) {
    Json v = Json::object();
    v["percorso"] = d.percorso;
    v["nome"] = d.nome;
    v["modello"] = d.modello ? Json(*d.modello) : Json(nullptr);
    v["dimensione"] = d.dimensione;
    v["trasporto"] = d.trasporto ? Json(*d.trasporto) : Json(nullptr);
    v["contiene_dati"] = d.contiene_dati;
    v["contiene_windows"] = d.contiene_windows;
    return v;
}

Json controllo_in_valore(const Controllo& c) {
    return Json{{"esito", std::string(nome_esito(c.esito))}, {"id", c.id}};
}

Json esito_in_valore(Esito esito) { return std::string(nome_esito(esito)); }
Json livello_in_valore(Livello livello) { return std::string(nome_livello(livello)); }

Json dischi_in_valore(const std::vector<Disco>& dischi) {
    Json v = Json::array();
    for (const auto& d : dischi) v.push_back(disco_in_valore(d));
    return v;
}

Json controlli_in_valore(const std::vector<Controllo>& controlli) {
    Json v = Json::array();
    for (const auto& c : controlli) v.push_back(controllo_in_valore(c));
    return v;
}

Json testi_in_valore(const std::vector<std::string>& testi) {
    Json v = Json::array();
    for (const auto& t : testi) v.push_back(t);
    return v;
}

}  // namespace lumora
