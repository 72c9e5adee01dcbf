#pragma once
// Where the installation job sends its events. The frame gives the job one that turns each event
// into its line and broadcasts it to every subscriber; the job knows nothing of sockets.

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora {

// One event: its name and its payload's keys. Never waits, may be called from any thread.
using SegnalaEvento = std::function<void(std::string_view nome, const nlohmann::json& carico)>;

}  // namespace lumora
