#pragma once
// Errors as values. `Risultato<T, E>` is std::expected<T, E> that the compiler will not let a
// caller drop; `TRY` passes an error on to the enclosing function (g++ 12's std::expected has
// no and_then). `Errore` is the error of a system call or of a fixed check of ours.

#include <type_traits>
#include <expected>
#include <string>
#include <utility>

namespace base {

// A fixed text code of ours ("percorso_non_valido", "file_non_regolare", ...) or the name of
// the system call that failed, with its errno (0 when the error is ours).
struct [[nodiscard]] Errore {
    std::string codice;
    int numero = 0;

    static Errore di(std::string codice) { return {std::move(codice), 0}; }
    static Errore sistema(std::string chiamata, int numero) { return {std::move(chiamata), numero}; }
    bool operator==(const Errore&) const = default;
};

template <typename T, typename E = Errore>
class [[nodiscard]] Risultato : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
    constexpr Risultato(std::expected<T, E> e) : std::expected<T, E>(std::move(e)) {}

    // Compares as std::expected does (with a result, a value or an error). Taking the result
    // exactly, it is chosen over std::expected's own comparisons, which libstdc++ 12 would
    // otherwise find ambiguous with their reversed forms.
    template <typename U>
    friend constexpr bool operator==(const Risultato& a, const U& b) {
        const std::expected<T, E>& x = a;
        if constexpr (std::is_base_of_v<std::expected<T, E>, U>)
            return x == static_cast<const std::expected<T, E>&>(b);
        else
            return x == b;
    }
};

}  // namespace base

// TRY(expr): evaluates an expression giving a Risultato (or any std::expected); on error
// returns the error from the enclosing function, otherwise yields the value (nothing for void).
#define TRY(...)                                                                   \
    __extension__({                                                                \
        auto&& _base_try = (__VA_ARGS__);                                          \
        if (!_base_try.has_value())                                                \
            return std::unexpected(std::move(_base_try).error());                  \
        std::move(_base_try).value();                                              \
    })
