#pragma once
// Errors as values. Every service method and helper answers Risultato<T> (an ErroreMetodo);
// codes are fixed strings chosen by the code, never text built from input or system messages.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "base/risultato.hpp"

namespace lumora {

struct [[nodiscard]] ErroreMetodo {
    std::string codice;
    std::optional<std::string> dettaglio;

    static ErroreMetodo di(std::string codice) { return {std::move(codice), std::nullopt}; }
    static ErroreMetodo di(std::string codice, std::string dettaglio) {
        return {std::move(codice), std::move(dettaglio)};
    }
    static ErroreMetodo interno() { return di("interno"); }

    bool operator==(const ErroreMetodo&) const = default;
};

template <typename T>
using Risultato = base::Risultato<T, ErroreMetodo>;

// An I/O error: a fixed text code of ours or the name of the system call that failed, with
// its errno.
using ErroreIO = base::Errore;

template <typename T>
using RisultatoIO = base::Risultato<T>;

}  // namespace lumora

namespace lumora {

// A rule's answer: nothing when the value passes, otherwise the rule's fixed code.
using Verdetto = base::Risultato<void, std::string>;

// A rule's refusal with its fixed code.
inline std::unexpected<std::string> respinto(std::string codice) { return std::unexpected(std::move(codice)); }

}  // namespace lumora
