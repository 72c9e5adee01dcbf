#pragma once
// Every external program of the service runs through Esecutore, so that simulation swaps the
// runner and no method knows which one it has.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/errore.hpp"
#include "base/utf8.hpp"  // the output text of Uscita is read with utf8_con_sostituzione

namespace lumora {

struct Stato;

struct Uscita {
    std::string stdout_;   // UTF-8, invalid sequences replaced by U+FFFD
    std::string stderr_;
    int codice_uscita = 0;  // exit status 0-255, or -1 when a signal ended the command
};

class Esecutore {
public:
    virtual ~Esecutore() = default;
    // Runs argv[0] found on PATH with no shell, LC_ALL=C. Thread-safe.
    virtual RisultatoIO<Uscita> esegui(const std::vector<std::string>& argomenti,
                                       const std::optional<std::string>& ingresso) = 0;
};

// Starts every command through the guardian of this process (custode.hpp), so that nothing a
// command leaves behind outlives the service.
class EsecutoreReale final : public Esecutore {
public:
    RisultatoIO<Uscita> esegui(const std::vector<std::string>& argomenti,
                               const std::optional<std::string>& ingresso) override;
};

class EsecutoreSimulato final : public Esecutore {
public:
    RisultatoIO<Uscita> esegui(const std::vector<std::string>& argomenti,
                               const std::optional<std::string>& ingresso) override;

    bool attivata() const { return attivata_.load(); }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> connessioni_simulate_;  // connection uuid -> SSID
    std::atomic<bool> attivata_{false};
    EsecutoreReale reale_;
};

// Helpers of the method handlers: I/O errors and failed commands become `interno`.
Risultato<Uscita> esegui_comando(const Stato& stato, const std::vector<std::string>& argomenti,
                                 const std::optional<std::string>& ingresso = std::nullopt);
Risultato<std::string> esegui_comando_ok(const Stato& stato, const std::vector<std::string>& argomenti,
                                         const std::optional<std::string>& ingresso = std::nullopt);
Risultato<std::vector<std::string>> righe_comando(const Stato& stato,
                                                  const std::vector<std::string>& argomenti);

}  // namespace lumora
