#include "lumora/template/errore_tema.hpp"

#include <cstring>
#include <string>

namespace lumora::tema {

std::string_view ErroreTema::codice() const {
    switch (tipo) {
        case Tipo::api_non_supportata: return "api_non_supportata";
        case Tipo::manifesto_non_valido: return "manifesto_non_valido";
        case Tipo::pagina_obbligatoria_mancante: return "pagina_obbligatoria_mancante";
        case Tipo::pagina_sconosciuta: return "pagina_sconosciuta";
        case Tipo::ordine_non_valido: return "ordine_non_valido";
        case Tipo::file_pagina_mancante: return "file_pagina_mancante";
        case Tipo::ftl_non_valido: return "ftl_non_valido";
        case Tipo::chiave_mancante: return "chiave_mancante";
        case Tipo::percorso_esterno: return "percorso_esterno";
        case Tipo::troppo_grande: return "troppo_grande";
        case Tipo::lingua_predefinita_mancante: return "lingua_predefinita_mancante";
    }
    return "manifesto_non_valido";
}

std::string ErroreTema::testo() const {
    switch (tipo) {
        case Tipo::api_non_supportata: return "API template non supportata: " + std::to_string(api);
        case Tipo::manifesto_non_valido: return "manifesto non valido: " + dato;
        case Tipo::pagina_obbligatoria_mancante: return "pagina obbligatoria mancante: " + dato;
        case Tipo::pagina_sconosciuta: return "pagina sconosciuta: " + dato;
        case Tipo::ordine_non_valido: return "ordine non valido: " + dato;
        case Tipo::file_pagina_mancante: return "file del template mancante: " + dato;
        case Tipo::ftl_non_valido: return "Fluent non valido: " + dato;
        case Tipo::chiave_mancante: return "chiave Fluent mancante: " + dato;
        case Tipo::percorso_esterno: return "percorso esterno o non sicuro: " + dato;
        case Tipo::troppo_grande: return "template oltre il limite di 50 MiB";
        case Tipo::lingua_predefinita_mancante: return "lingua predefinita mancante: " + dato;
    }
    return {};
}

std::string descrizione_sistema(int numero) {
    char buffer[256];
    // The GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* messaggio = strerror_r(numero, buffer, sizeof buffer);
    return std::string(messaggio) + " (os error " + std::to_string(numero) + ")";
}

}  // namespace lumora::tema
