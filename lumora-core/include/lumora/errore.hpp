#pragma once
// Errors as values. Every service method and helper answers std::expected<T, ErroreMetodo>;
// codes are fixed strings chosen by the code, never text built from input or system messages.

#include <expected>
#include <optional>
#include <string>
#include <utility>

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
using Risultato = std::expected<T, ErroreMetodo>;

// An I/O error: a fixed text code of ours ("percorso_non_valido", "comando_vuoto", ...) or the
// name of the system call that failed, with its errno (0 when the error is ours).
struct [[nodiscard]] ErroreIO {
    std::string codice;
    int numero = 0;

    static ErroreIO di(std::string codice) { return {std::move(codice), 0}; }
    static ErroreIO sistema(std::string chiamata, int numero) { return {std::move(chiamata), numero}; }
    bool operator==(const ErroreIO&) const = default;
};

template <typename T>
using RisultatoIO = std::expected<T, ErroreIO>;

}  // namespace lumora

// TRY(expr): evaluates an expression giving std::expected; on error returns the error from the
// enclosing function, otherwise yields the value. g++ 12's std::expected has no and_then.
#define LUMORA_CONCAT_(a, b) a##b
#define LUMORA_CONCAT(a, b) LUMORA_CONCAT_(a, b)
#define TRY(...)                                                                   \
    __extension__({                                                              \
        auto&& _lumora_try = (__VA_ARGS__);                                        \
        if (!_lumora_try.has_value())                                              \
            return std::unexpected(std::move(_lumora_try).error());                \
        std::move(_lumora_try).value();                                            \
    })
// TRY_VOID(expr): the same for std::expected<void, E>.
#define TRY_VOID(...)                                                              \
    do {                                                                           \
        auto&& _lumora_try = (__VA_ARGS__);                                        \
        if (!_lumora_try.has_value())                                              \
            return std::unexpected(std::move(_lumora_try).error());                \
    } while (0)
