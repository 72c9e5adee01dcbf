#include "file.hpp"
#include "lumora/piano_json.hpp"
#include "lumora/valida.hpp"
#include "metodi.hpp"

namespace lumora::metodi {

namespace {

const std::string* testo(const Json& parametri, const char* chiave) {
    if (!parametri.is_object()) return nullptr;
    auto voce = parametri.find(chiave);
    if (voce == parametri.end() || !voce->is_string()) return nullptr;
    return voce->get_ptr<const std::string*>();
}

Json esito(const Verdetto& verdetto) {
    if (!verdetto) return Json{{"ok", false}, {"codice", verdetto.error()}};
    return Json{{"ok", true}};
}

}  // namespace

Risultato<Json> valida(Stato& stato, const Json& parametri) {
    const std::string* campo = testo(parametri, "campo");
    const std::string* valore = testo(parametri, "valore");
    if (campo == nullptr || valore == nullptr) return std::unexpected(ErroreMetodo::di("parametri", "campo_mancante"));

    if (*campo == "hostname") return esito(verifica_hostname(*valore));
    if (*campo == "password") {
        const std::string* conferma = testo(parametri, "conferma");
        return esito(verifica_password(*valore, conferma != nullptr ? *conferma : *valore));
    }
    if (*campo == "nome_utente") {
        // An unreadable database leaves the fixed rules and the reserved list to judge.
        auto letto = leggi_file(stato.radice, "etc/passwd");
        std::string database = letto ? std::move(*letto) : std::string();
        if (stato.modalita == Modalita::primo_avvio) database = database_senza_account_creato(database, *valore);
        return esito(verifica_nome_utente(*valore, database));
    }
    if (*campo == "nome_completo") return Json{{"ok", true}, {"suggerimento", suggerisci_nome_utente(*valore)}};
    return std::unexpected(ErroreMetodo::di("parametri", "campo_non_valido"));
}

Risultato<Json> valuta_password(const Json& parametri) {
    const std::string* password = testo(parametri, "password");
    if (password == nullptr) return std::unexpected(ErroreMetodo::di("parametri", "campo_mancante"));
    return Json{{"livello", livello_in_valore(forza_password(*password))}};
}

}  // namespace lumora::metodi
