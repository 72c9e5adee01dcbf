#pragma once
// The one error of the theme engine. Its code is a fixed word; the display text carries the
// payload (a page name, a path, a reader message...). The wizard prints the code alone at
// start-up and the display text inside the fallback warning.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/risultato.hpp"

namespace lumora::tema {

struct [[nodiscard]] ErroreTema {
    // The eleven kinds, in their fixed order.
    enum class Tipo : std::uint8_t {
        api_non_supportata,
        manifesto_non_valido,
        pagina_obbligatoria_mancante,
        pagina_sconosciuta,
        ordine_non_valido,
        file_pagina_mancante,
        ftl_non_valido,
        chiave_mancante,
        percorso_esterno,
        troppo_grande,
        lingua_predefinita_mancante,
    };

    Tipo tipo = Tipo::manifesto_non_valido;
    // The text payload; empty for api_non_supportata and troppo_grande.
    std::string dato;
    // The payload of api_non_supportata.
    std::uint32_t api = 0;

    static ErroreTema api_non_supportata(std::uint32_t api) { return {Tipo::api_non_supportata, {}, api}; }
    static ErroreTema manifesto_non_valido(std::string t) { return {Tipo::manifesto_non_valido, std::move(t), 0}; }
    static ErroreTema pagina_obbligatoria_mancante(std::string t) {
        return {Tipo::pagina_obbligatoria_mancante, std::move(t), 0};
    }
    static ErroreTema pagina_sconosciuta(std::string t) { return {Tipo::pagina_sconosciuta, std::move(t), 0}; }
    static ErroreTema ordine_non_valido(std::string t) { return {Tipo::ordine_non_valido, std::move(t), 0}; }
    static ErroreTema file_pagina_mancante(std::string t) { return {Tipo::file_pagina_mancante, std::move(t), 0}; }
    static ErroreTema ftl_non_valido(std::string t) { return {Tipo::ftl_non_valido, std::move(t), 0}; }
    static ErroreTema chiave_mancante(std::string t) { return {Tipo::chiave_mancante, std::move(t), 0}; }
    static ErroreTema percorso_esterno(std::string t) { return {Tipo::percorso_esterno, std::move(t), 0}; }
    static ErroreTema troppo_grande() { return {Tipo::troppo_grande, {}, 0}; }
    static ErroreTema lingua_predefinita_mancante(std::string t) {
        return {Tipo::lingua_predefinita_mancante, std::move(t), 0};
    }

    // The snake_case code, for example "percorso_esterno".
    std::string_view codice() const;
    // The display text, for example "pagina sconosciuta: extra".
    std::string testo() const;

    bool operator==(const ErroreTema&) const = default;
};

template <typename T>
using RisultatoTema = base::Risultato<T, ErroreTema>;

// Describes a failed system call as the system does: its message and the error number.
std::string descrizione_sistema(int numero);

}  // namespace lumora::tema
