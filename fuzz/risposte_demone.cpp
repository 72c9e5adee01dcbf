// The wizard's reader of the service's lines over arbitrary bytes: whatever arrives, every
// caller that waited gets an answer by the end, every queued event is an object naming its
// event, and the descriptor is closed once.

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>

#include "comune.hpp"
#include "demone.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    using namespace lumora::app;
    auto condiviso = std::make_shared<Condiviso>();
    std::vector<std::shared_ptr<SlotRisposta>> slot;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        slot.push_back(std::make_shared<SlotRisposta>());
        condiviso->stato.in_attesa[id] = slot.back();
    }
    auto eventi = std::make_shared<CodaEventi>();
    int fd = fuzz::descrittore_con(std::string_view(reinterpret_cast<const char*>(dati), n));

    lettore_demone(eventi, condiviso, fd);

    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) fuzz::violazione("descriptor left open");
    for (const auto& s : slot) {
        std::lock_guard blocco(s->mutex);
        if (!s->esito) fuzz::violazione("a waiting caller got no answer");
    }
    if (!condiviso->stato.in_attesa.empty()) fuzz::violazione("callers left waiting");
    while (auto evento = eventi->ricevi())
        if (!evento->is_object() || !(*evento)["evento"].is_string()) fuzz::violazione("event without a name");
    return 0;
}
