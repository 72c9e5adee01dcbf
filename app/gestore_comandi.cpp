#include "gestore_comandi.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "lumora/template/traduzioni.hpp"

namespace lumora::app {

using json = nlohmann::json;

nlohmann::ordered_json info_tema(const tema::TemaCaricato& tema, Modalita modalita) {
    const auto& sequenza = modalita == Modalita::installer ? tema.passi.installer : tema.passi.primo_avvio;
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    info["nome"] = tema.manifesto.nome;
    info["flusso"] = std::string(nome_modalita(modalita));
    info["pagine"] = sequenza.pagine;
    info["lingua_predefinita"] = tema.manifesto.lingua_predefinita;
    info["lingue"] = tema.manifesto.lingue;
    return info;
}

base::Risultato<std::map<std::string, std::string>, ErroreComando> carica_testi(const tema::TraduzioniTema& traduzioni,
                                                                                const std::string& lingua) {
    auto testi = traduzioni.testi(lingua);
    if (!testi) return std::unexpected(ErroreComando::nuovo("template"));
    return std::move(*testi);
}

base::Risultato<std::string, ErroreComando> traduci_testo(const tema::TraduzioniTema& traduzioni,
                                                          const std::string& lingua, const std::string& chiave,
                                                          const std::map<std::string, std::string>& argomenti) {
    // The map is already in sorted key order.
    std::vector<std::pair<std::string, std::string>> coppie(argomenti.begin(), argomenti.end());
    auto testo = traduzioni.traduci(lingua, chiave, coppie);
    if (!testo) return std::unexpected(ErroreComando::nuovo("template"));
    return std::move(*testo);
}

bool metodo_ammesso(Modalita modalita, std::string_view metodo) { return permesso(modalita, metodo); }

namespace {

std::shared_ptr<StatoApp> stato_di(webshell::Applicazione& app) { return app.stato<StatoApp>(); }

template <typename T>
bool rifiuta_argomento(const base::Risultato<T, webshell::ErroreShell>& valore, const webshell::Risponditore& risposta) {
    if (valore) return false;
    risposta.rifiuta(valore.error().testo());  // the shell's own text, no ErroreComando
    return true;
}

}  // namespace

bool gestore_comandi(const webshell::Invocazione& invocazione, webshell::Applicazione& app,
                     const webshell::Risponditore& risposta) {
    const std::string& nome = invocazione.comando;
    if (std::ranges::find(comandi_pagina, nome) == std::end(comandi_pagina)) return false;
    auto stato = stato_di(app);
    if (!stato) {
        risposta.rifiuta("stato non disponibile");
        return true;
    }
    const json& argomenti = invocazione.argomenti;

    if (nome == "tema") {
        risposta.risolvi_testo_json(info_tema(stato->tema, stato->modalita).dump());
        return true;
    }
    if (nome == "testi") {
        auto lingua = webshell::argomento_testo(argomenti, "lingua");
        if (rifiuta_argomento(lingua, risposta)) return true;
        auto testi = carica_testi(*stato->traduzioni, *lingua);
        if (testi)
            risposta.risolvi(json(*testi));
        else
            risposta.rifiuta(testi.error().in_json());
        return true;
    }
    if (nome == "traduci") {
        auto lingua = webshell::argomento_testo(argomenti, "lingua");
        if (rifiuta_argomento(lingua, risposta)) return true;
        auto chiave = webshell::argomento_testo(argomenti, "chiave");
        if (rifiuta_argomento(chiave, risposta)) return true;
        auto valori = webshell::argomento_testi(argomenti, "argomenti");
        if (rifiuta_argomento(valori, risposta)) return true;
        auto testo = traduci_testo(*stato->traduzioni, *lingua, *chiave, *valori);
        if (testo)
            risposta.risolvi(*testo);
        else
            risposta.rifiuta(testo.error().in_json());
        return true;
    }

    // chiama
    auto metodo = webshell::argomento_testo(argomenti, "metodo");
    if (rifiuta_argomento(metodo, risposta)) return true;
    auto parametri = webshell::argomento_valore(argomenti, "parametri");
    if (rifiuta_argomento(parametri, risposta)) return true;
    if (!metodo_ammesso(stato->modalita, *metodo)) {
        risposta.rifiuta(ErroreComando::nuovo("non_permesso").in_json());
        return true;
    }
    // The blocking call holds its own reference to the client.
    std::shared_ptr<ClienteServizio> cliente = stato->cliente;
    auto chiama_bloccante = [cliente, metodo = *metodo, parametri = std::move(*parametri)]() mutable
        -> base::Risultato<json, json> {
        if (!cliente) return std::unexpected(ErroreComando::nuovo("demone").in_json());
        auto esito = cliente->chiama(metodo, std::move(parametri));
        if (!esito) return std::unexpected(esito.error().in_json());
        return std::move(*esito);
    };
    app.esegui_bloccante(std::move(chiama_bloccante), risposta, ErroreComando::nuovo("demone").in_json());
    return true;
}

}  // namespace lumora::app
