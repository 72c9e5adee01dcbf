#pragma once
// Reading a record from JSON, shared by the plan records and lsblk's (internal): the object form
// looks each field up by key, the array form takes the fields by position.

#include <array>
#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

#include "lumora/piano_json.hpp"

namespace lumora::record_json {

// Assigns a converted field or passes its error on.
template <typename T, typename U>
Lettura<void> metti(T& destinazione, Lettura<U> letto) {
    destinazione = TRY(std::move(letto));
    return {};
}

// Reads a record of N fields: `campo(record, i, v)` converts field i from its value (null when
// the key is absent). An array of another length is `errore_lunghezza(length)`; a value that is
// neither an object nor an array is `errore_tipo()`.
template <typename R, std::size_t N, typename F, typename L, typename T>
Lettura<R> leggi_record(const nlohmann::json& valore, const std::array<const char*, N>& nomi, F&& campo,
                        L&& errore_lunghezza, T&& errore_tipo) {
    R record{};
    if (valore.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            auto it = valore.find(nomi[i]);
            TRY(campo(record, i, it == valore.end() ? nullptr : &*it));
        }
        return record;
    }
    if (valore.is_array()) {
        if (valore.size() != N) return std::unexpected(errore_lunghezza(valore.size()));
        for (std::size_t i = 0; i < N; ++i) TRY(campo(record, i, &valore[i]));
        return record;
    }
    return std::unexpected(errore_tipo());
}

}  // namespace lumora::record_json
