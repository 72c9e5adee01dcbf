#include "demone.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/descrittore.hpp"
#include "base/json.hpp"

namespace lumora::app {

namespace {

// Unique over every connection of the process.
std::atomic<std::uint64_t> contatore_richieste{1};

constexpr auto attesa_invio = std::chrono::seconds(5);

base::Risultato<int, std::error_code> connetti_socket(const std::filesystem::path& percorso) {
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    const std::string& nome = percorso.native();
    if (nome.size() >= sizeof(indirizzo.sun_path)) return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    std::memcpy(indirizzo.sun_path, nome.data(), nome.size());
    auto connesso = base::connetti_unix(indirizzo);
    if (!connesso) return std::unexpected(std::error_code(connesso.error().numero, std::system_category()));
    return connesso->rilascia();
}

// Depth of arrays and objects is bounded while parsing: the parser itself does not recurse, but
// writing a value out again does.
std::optional<json> analizza(const std::string& riga) {
    auto albero = base::albero_json(riga, {.profondita_massima = profondita_massima});
    if (!albero) return std::nullopt;
    return std::move(*albero);
}

// Whether `valore` nests arrays and objects more than `limite` levels deep; walked with a stack
// of its own, since the value may be far deeper than a recursive walk could bear.
bool piu_profondo_di(const json& valore, std::size_t limite) {
    std::vector<std::pair<const json*, std::size_t>> pila{{&valore, 0}};
    while (!pila.empty()) {
        auto [v, sopra] = pila.back();
        pila.pop_back();
        if (!v->is_structured()) continue;
        if (sopra + 1 > limite) return true;
        for (const json& figlio : *v) pila.emplace_back(&figlio, sopra + 1);
    }
    return false;
}

// What one reply line means for its caller; nothing when the line is unusable.
std::optional<EsitoChiamata> risposta_da(const json& valore) {
    if (valore.contains("errore")) {
        const json& e = valore["errore"];
        if (!e.is_object() || !e.contains("codice") || !e["codice"].is_string()) return std::nullopt;
        ErroreComando errore = ErroreComando::nuovo(e["codice"].get<std::string>());
        if (e.contains("dettaglio") && e["dettaglio"].is_string()) errore.dettaglio = e["dettaglio"].get<std::string>();
        return std::unexpected(std::move(errore));
    }
    if (valore.contains("risultato")) return EsitoChiamata(valore["risultato"]);
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void CodaEventi::invia(json evento) {
    std::lock_guard blocco(mutex_);
    if (abbandonata_ || chiusa_) return;
    voci_.push_back(std::move(evento));
    cv_.notify_one();
}

void CodaEventi::chiudi() {
    std::lock_guard blocco(mutex_);
    chiusa_ = true;
    cv_.notify_all();
}

void CodaEventi::abbandona() {
    std::lock_guard blocco(mutex_);
    abbandonata_ = true;
    voci_.clear();
}

std::optional<json> CodaEventi::ricevi() {
    std::unique_lock blocco(mutex_);
    cv_.wait(blocco, [&] { return !voci_.empty() || chiusa_; });
    if (voci_.empty()) return std::nullopt;
    json evento = std::move(voci_.front());
    voci_.pop_front();
    return evento;
}

void SlotRisposta::consegna(EsitoChiamata e) {
    std::lock_guard blocco(mutex);
    if (esito) return;
    esito = std::move(e);
    cv.notify_all();
}

void StatoConnessione::chiudi() {
    if (scrittura) {
        ::shutdown(*scrittura, SHUT_RDWR);
        ::close(*scrittura);
        scrittura.reset();
    }
    auto attesi = std::move(in_attesa);
    in_attesa.clear();
    for (auto& [id, slot] : attesi) slot->consegna(std::unexpected(ErroreComando::nuovo("demone")));
}

// ---------------------------------------------------------------------------------------------

ConnessioneDemone::ConnessioneDemone(std::shared_ptr<Condiviso> condiviso, std::shared_ptr<CodaEventi> coda)
    : coda_eventi_(std::move(coda)), condiviso_(std::move(condiviso)) {}

ConnessioneDemone::~ConnessioneDemone() {
    // The reader holds the state only weakly; whatever still waits is answered here.
    std::lock_guard blocco(condiviso_->mutex);
    condiviso_->stato.chiudi();
}

base::Risultato<std::shared_ptr<ConnessioneDemone>, std::error_code> ConnessioneDemone::apri(
    const std::filesystem::path& socket, std::uint32_t tentativi, std::chrono::milliseconds pausa) {
    if (tentativi == 0) tentativi = 1;
    std::error_code ultimo;
    for (std::uint32_t prova = 1; prova <= tentativi; ++prova) {
        auto fd = connetti_socket(socket);
        if (!fd) {
            ultimo = fd.error();
            if (prova < tentativi) std::this_thread::sleep_for(pausa);
            continue;
        }
        timeval tempo{};
        tempo.tv_sec = attesa_invio.count();
        int lettura = -1;
        if (::setsockopt(*fd, SOL_SOCKET, SO_SNDTIMEO, &tempo, sizeof(tempo)) < 0 ||
            (lettura = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3)) < 0) {
            auto errore = std::error_code(errno, std::system_category());
            ::close(*fd);
            return std::unexpected(errore);
        }
        auto condiviso = std::make_shared<Condiviso>();
        condiviso->stato.scrittura = *fd;
        auto coda = std::make_shared<CodaEventi>();
        auto connessione = std::make_shared<ConnessioneDemone>(condiviso, coda);
        std::thread(lettore_demone, coda, std::weak_ptr<Condiviso>(condiviso), lettura).detach();
        return connessione;
    }
    return std::unexpected(ultimo);
}

EsitoChiamata ConnessioneDemone::chiama(std::string_view metodo, json parametri, std::chrono::milliseconds attesa) {
    const std::uint64_t id = contatore_richieste.fetch_add(1);
    // The service reads at most profondita_massima levels in a request, its own object
    // included; it would answer a deeper one without an id, which ends the connection for
    // every caller.
    if (piu_profondo_di(parametri, profondita_massima - 1)) return std::unexpected(ErroreComando::nuovo("parametri"));
    std::string riga;
    try {
        json richiesta = json::object();
        richiesta["id"] = id;
        richiesta["metodo"] = std::string(metodo);
        richiesta["parametri"] = std::move(parametri);
        riga = richiesta.dump();
    } catch (const json::exception&) {
        return std::unexpected(ErroreComando::nuovo("parametri"));
    }
    if (riga.size() > riga_massima - 1) return std::unexpected(ErroreComando::nuovo("parametri"));
    riga.push_back('\n');

    auto slot = std::make_shared<SlotRisposta>();
    {
        std::lock_guard blocco(condiviso_->mutex);
        auto& stato = condiviso_->stato;
        if (!stato.scrittura) return std::unexpected(ErroreComando::nuovo("demone"));
        stato.in_attesa[id] = slot;
        // EAGAIN here means the send time-out passed.
        if (!base::scrivi_tutto(*stato.scrittura, riga, base::Scrittura::invio)) stato.chiudi();
    }

    std::unique_lock attesa_slot(slot->mutex);
    auto pronto = [&] { return slot->esito.has_value(); };
    bool arrivata;
    auto scadenza = std::chrono::steady_clock::now();
    if (attesa > std::chrono::steady_clock::time_point::max() - scadenza) {
        slot->cv.wait(attesa_slot, pronto);
        arrivata = true;
    } else {
        arrivata = slot->cv.wait_until(attesa_slot, scadenza + attesa, pronto);
    }
    if (!arrivata) {
        attesa_slot.unlock();
        std::lock_guard blocco(condiviso_->mutex);
        condiviso_->stato.in_attesa.erase(id);
        return std::unexpected(ErroreComando::nuovo("demone"));
    }
    return std::move(*slot->esito);
}

RiceventeEventi ConnessioneDemone::prendi_eventi() {
    std::lock_guard blocco(mutex_coda_);
    if (coda_eventi_) return RiceventeEventi(std::move(coda_eventi_));
    auto chiusa = std::make_shared<CodaEventi>();
    chiusa->chiudi();
    return RiceventeEventi(chiusa);
}

bool ConnessioneDemone::aperta() const {
    std::lock_guard blocco(condiviso_->mutex);
    return condiviso_->stato.scrittura.has_value();
}

// ---------------------------------------------------------------------------------------------

void lettore_demone(std::shared_ptr<CodaEventi> eventi, std::weak_ptr<Condiviso> condiviso, int lettura) {
    char buffer[8192];
    std::size_t inizio = 0, fine = 0;
    std::string riga;
    for (;;) {
        // One line, newline included, of at most riga_massima bytes.
        riga.clear();
        bool completa = false, finito = false;
        while (!completa) {
            if (inizio == fine) {
                ssize_t n = ::read(lettura, buffer, sizeof(buffer));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    finito = true;
                    break;
                }
                inizio = 0;
                fine = std::size_t(n);
            }
            auto* a_capo = static_cast<const char*>(std::memchr(buffer + inizio, '\n', fine - inizio));
            std::size_t fino = a_capo ? std::size_t(a_capo - buffer) + 1 : fine;
            riga.append(buffer + inizio, fino - inizio);
            inizio = fino;
            if (riga.size() > riga_massima) {
                finito = true;
                break;
            }
            completa = a_capo != nullptr;
        }
        if (finito) break;

        auto valore = analizza(riga);
        if (!valore) break;
        auto stato = condiviso.lock();
        if (!stato) break;

        if (valore->is_object() && valore->contains("id")) {
            const json& id = (*valore)["id"];
            if (!id.is_number_unsigned()) break;  // negatives parse as signed, fractions as floats
            auto risposta = risposta_da(*valore);
            if (!risposta) break;
            std::shared_ptr<SlotRisposta> slot;
            {
                std::lock_guard blocco(stato->mutex);
                auto it = stato->stato.in_attesa.find(id.get<std::uint64_t>());
                if (it != stato->stato.in_attesa.end()) {
                    slot = std::move(it->second);
                    stato->stato.in_attesa.erase(it);
                }
                if (slot) slot->consegna(std::move(*risposta));
            }
            continue;
        }
        if (valore->is_object() && valore->contains("evento") && (*valore)["evento"].is_string()) {
            eventi->invia(std::move(*valore));
            continue;
        }
        break;
    }
    if (auto stato = condiviso.lock()) {
        std::lock_guard blocco(stato->mutex);
        stato->stato.chiudi();
    }
    ::close(lettura);
    eventi->chiudi();
}

}  // namespace lumora::app
