#pragma once
// The one JSON writer of the service.

#include <string>

#include <nlohmann/json.hpp>

namespace lumora {

// Compact JSON with sorted keys, invalid UTF-8 written as U+FFFD.
inline std::string scrivi_json(const nlohmann::json& valore) {
    return valore.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumora
