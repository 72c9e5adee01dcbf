#pragma once
// The error of every page command and of the service client: a fixed code and, when one is
// known, a finer code. It reaches the page as {codice, dettaglio?}.

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumora::app {

struct [[nodiscard]] ErroreComando {
    std::string codice;
    std::optional<std::string> dettaglio;

    static ErroreComando nuovo(std::string codice) { return {std::move(codice), std::nullopt}; }

    // An absent dettaglio is left out, never written as null.
    nlohmann::json in_json() const {
        nlohmann::json o = nlohmann::json::object();
        o["codice"] = codice;
        if (dettaglio) o["dettaglio"] = *dettaglio;
        return o;
    }

    bool operator==(const ErroreComando&) const = default;
};

}  // namespace lumora::app
