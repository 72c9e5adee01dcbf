#pragma once
// Progress of one installation: the record shared by the job and the log watcher, the step that
// moves it and broadcasts `avanzamento`, and the watcher that follows archinstall's log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "eventi.hpp"
#include "stato.hpp"

namespace lumora {

inline constexpr std::string_view registro_archinstall = "var/log/archinstall/install.log";

// One per job. Every field is read and written under `mutex`; events are sent under it too, so
// they leave in the order in which the record changed (lock order: this record, then whatever
// the sink locks).
struct StatoAvanzamento {
    StatoAvanzamento(std::chrono::steady_clock::time_point inizio, SegnalaEvento eventi);

    const SegnalaEvento eventi;  // where the job's events go
    std::mutex mutex;
    std::chrono::steady_clock::time_point inizio_fase;
    std::string fase = "preparazione";
    std::uint8_t percento = 0;
    std::map<std::string, std::uint64_t> tempi;  // the five phases, whole milliseconds
};

// The payload of an `avanzamento` event (the event's name is the sink's to add).
nlohmann::json carico_avanzamento(std::string_view fase, std::uint8_t percento);

// Moves the phase forward only (adding the time spent in the phase it leaves), never lowers
// the percentage, and sends the recorded phase and percentage; one event per call.
void segnala_avanzamento(StatoAvanzamento& avanzamento, std::string_view fase, std::uint64_t installati);

// The phase recorded right now.
std::string fase_corrente(StatoAvanzamento& avanzamento);

// Body of the watcher thread: reads what archinstall appends to its log from byte `inizio` on,
// once per cycle, and sends one event per matching line and one per cycle. Ends only when
// `ferma` is set, within one poll and one pause of at most a second.
void osservatore_log(const std::atomic<bool>& ferma, Stato& stato, StatoAvanzamento& avanzamento,
                     std::uint64_t inizio);

}  // namespace lumora
