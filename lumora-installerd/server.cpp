#include "server.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/decimale.hpp"
#include "base/parole.hpp"
#include "protocollo.hpp"
#include "righe.hpp"
#include "risposta_diretta.hpp"

namespace lumora {

bool CodaUscita::prova_invia(std::string riga) {
    {
        std::lock_guard blocco(mutex_);
        if (ricezione_chiusa_ || righe_.size() >= capacita) return false;
        righe_.push_back(std::move(riga));
    }
    pronta_.notify_one();
    return true;
}

CodaUscita::Ricezione CodaUscita::ricevi(std::string& riga, std::chrono::milliseconds attesa) {
    std::unique_lock blocco(mutex_);
    if (!pronta_.wait_for(blocco, attesa, [&] { return !righe_.empty() || invio_chiuso_; }))
        return Ricezione::scaduta;
    if (righe_.empty()) return Ricezione::chiusa;
    riga = std::move(righe_.front());
    righe_.pop_front();
    return Ricezione::riga;
}

CodaUscita::Ricezione CodaUscita::ricevi_da_scrivere(std::string& byte, std::chrono::milliseconds attesa) {
    std::unique_lock blocco(mutex_);
    if (!pronta_.wait_for(blocco, attesa, [&] {
            return !in_scrittura_ && (!resto_.empty() || !righe_.empty() || invio_chiuso_);
        }))
        return Ricezione::scaduta;
    if (!resto_.empty()) {
        byte = std::move(resto_);
        resto_.clear();
    } else if (!righe_.empty()) {
        byte = std::move(righe_.front());
        righe_.pop_front();
        byte.push_back('\n');
    } else {
        return Ricezione::chiusa;
    }
    in_scrittura_ = true;
    return Ricezione::riga;
}

void CodaUscita::scritta() {
    std::lock_guard blocco(mutex_);
    in_scrittura_ = false;
}

bool CodaUscita::prendi_socket() {
    std::lock_guard blocco(mutex_);
    if (ricezione_chiusa_ || in_scrittura_ || !resto_.empty() || !righe_.empty()) return false;
    in_scrittura_ = true;
    return true;
}

bool CodaUscita::rilascia(std::string resto) {
    bool sveglia;
    {
        std::lock_guard blocco(mutex_);
        in_scrittura_ = false;
        if (ricezione_chiusa_) return false;
        resto_ = std::move(resto);
        sveglia = !resto_.empty() || !righe_.empty();
    }
    if (sveglia) pronta_.notify_one();
    return true;
}

void CodaUscita::chiudi_invio() {
    {
        std::lock_guard blocco(mutex_);
        invio_chiuso_ = true;
    }
    pronta_.notify_all();
}

void CodaUscita::chiudi_ricezione() {
    std::lock_guard blocco(mutex_);
    ricezione_chiusa_ = true;
    righe_.clear();
    resto_.clear();
}

void recapita(std::vector<Iscritto>& iscritti, const std::string& riga) {
    std::erase_if(iscritti, [&](Iscritto& iscritto) {
        if (iscritto.mittente->prova_invia(riga)) return false;
        iscritto.viva->store(false);
        return true;
    });
}

void rimuovi_iscritto(std::vector<Iscritto>& iscritti, std::uint64_t id) {
    std::erase_if(iscritti, [&](const Iscritto& iscritto) { return iscritto.id == id; });
}

void diffondi(Stato& stato, const std::string& riga) {
    std::lock_guard blocco(stato.mutex_iscritti);
    recapita(stato.iscritti, riga);
}

void scrittore_connessione(std::shared_ptr<CodaUscita> coda, std::shared_ptr<std::atomic<bool>> viva,
                           Descrittore fd) {
    std::string riga;
    bool avanti = true;
    while (avanti && viva->load()) {
        switch (coda->ricevi_da_scrivere(riga, std::chrono::milliseconds(250))) {
            case CodaUscita::Ricezione::scaduta: continue;
            case CodaUscita::Ricezione::chiusa: avanti = false; break;
            case CodaUscita::Ricezione::riga: {
                // A send time-out (EAGAIN) or a departed peer (EPIPE) ends the connection.
                avanti = base::scrivi_tutto(fd.get(), riga, base::Scrittura::invio).has_value();
                // After a failed write the socket may end in half a line: it stays ours until the
                // queue is closed, so the reader cannot glue a reply to it.
                if (avanti) coda->scritta();
                break;
            }
        }
    }
    coda->chiudi_ricezione();
    // The shutdown reaches the reader's descriptor too: its next read sees the end of input.
    ::shutdown(fd.get(), SHUT_RDWR);
}

namespace {

std::atomic<std::uint64_t> prossimo_id{1};

}  // namespace

void gestisci_connessione(const std::shared_ptr<Stato>& stato, Descrittore connessione) {
    const std::uint64_t id = prossimo_id.fetch_add(1);
    auto coda = std::make_shared<CodaUscita>();
    int copia = ::fcntl(connessione.get(), F_DUPFD_CLOEXEC, 0);
    if (copia < 0) return;
    Descrittore per_scrittore(copia);
    timeval scadenza{2, 0};
    if (::setsockopt(connessione.get(), SOL_SOCKET, SO_SNDTIMEO, &scadenza, sizeof scadenza) != 0) return;
    auto viva = std::make_shared<std::atomic<bool>>(true);
    std::thread scrittore;
    try {
        scrittore = std::thread(scrittore_connessione, coda, viva, std::move(per_scrittore));
    } catch (const std::system_error&) {
        return;  // no writer: the connection closes without a reply
    }
    {
        std::lock_guard blocco(stato->mutex_iscritti);
        stato->iscritti.push_back(Iscritto{coda, viva, id});
    }

    LettoreBufferizzato lettore(connessione.get(), 8192);
    RispostaDiretta diretta(*coda, connessione.get());
    for (;;) {
        std::string risposta;
        bool lunga = false;
        {
            auto riga = leggi_riga_grezza(lettore, limite_riga_richiesta);
            if (!riga || !*riga) break;
            lunga = (*riga)->troncata || (*riga)->testo.size() > soglia_riga_lunga;
            risposta = (*riga)->troncata ? risposta_errore(std::nullopt, "parametri", "riga_troppo_lunga")
                                         : smista_riga(stato, std::move((*riga)->testo));
        }
        const bool inviata = diretta.invia(std::move(risposta));
        // The line and its tree are gone, but the allocator keeps what they used in this thread's
        // arena, up to a few megabytes for every connection that ever sent a long line: give it
        // back to the system now rather than hold it while the connection stays open.
        if (lunga) ::malloc_trim(0);
        if (!inviata) break;
    }

    connessione = Descrittore();
    {
        std::lock_guard blocco(stato->mutex_iscritti);
        rimuovi_iscritto(stato->iscritti, id);
    }
    coda->chiudi_invio();
    scrittore.join();
}

std::optional<unsigned> gruppo_installer(std::string_view testo) {
    for (auto riga : base::righe(testo)) {
        std::string_view campi[3];
        std::size_t n = 0, da = 0;
        while (n < 3) {
            auto due_punti = riga.find(':', da);
            campi[n++] = riga.substr(da, due_punti == std::string_view::npos ? std::string_view::npos : due_punti - da);
            if (due_punti == std::string_view::npos) break;
            da = due_punti + 1;
        }
        if (n < 3 || campi[0] != "lumora-installer") continue;
        const auto valore = base::decimale(campi[2], std::numeric_limits<unsigned>::max(), base::Segno::piu_ammesso);
        if (!valore) continue;
        return static_cast<unsigned>(*valore);
    }
    return std::nullopt;
}

namespace {

ErroreIO errore_sistema(const char* chiamata) { return ErroreIO::sistema(chiamata, errno); }

// The accept errors that say something about this moment or this one connection, not about
// the listening socket.
bool errore_accettazione_passeggero(int numero) {
    switch (numero) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
            return true;
        default:
            return false;
    }
}

RisultatoIO<sockaddr_un> indirizzo(const std::string& percorso) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (percorso.empty() || percorso.size() >= sizeof a.sun_path || percorso.find('\0') != std::string::npos)
        return std::unexpected(ErroreIO::sistema("bind", ENAMETOOLONG));
    std::memcpy(a.sun_path, percorso.data(), percorso.size());
    return a;
}

// What is already at the socket path: nothing, a stale socket (removed), or a refusal.
RisultatoIO<void> controlla_percorso(const std::string& percorso) {
    struct stat st {};
    if (::lstat(percorso.c_str(), &st) != 0) return {};
    if (!S_ISSOCK(st.st_mode)) return std::unexpected(ErroreIO::di("socket_non_sicuro"));
    auto a = TRY(indirizzo(percorso));
    auto prova = base::connetti_unix(a);
    if (prova) return std::unexpected(ErroreIO::di("socket_attivo"));
    if (prova.error() != ErroreIO::sistema("connect", ECONNREFUSED)) return std::unexpected(prova.error());
    if (::unlink(percorso.c_str()) != 0) return std::unexpected(errore_sistema("unlink"));
    return {};
}

RisultatoIO<Descrittore> ascolta(const Stato& stato, const std::string& percorso) {
    auto a = TRY(indirizzo(percorso));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errore_sistema("socket"));
    Descrittore ascolto(fd);
    // Bound under a tight mask, the file is never reachable by more than its owner before its
    // mode and group are set. Only the main thread exists here, so the mask change is safe.
    mode_t maschera = ::umask(0177);
    int esito = ::bind(ascolto.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
    int numero = errno;
    ::umask(maschera);
    if (esito != 0) return std::unexpected(ErroreIO::sistema("bind", numero));
    // The kernel caps any larger backlog at net.core.somaxconn, the system's own largest;
    // SOMAXCONN is only the C library's guess of it.
    if (::listen(ascolto.get(), std::numeric_limits<int>::max()) != 0) return std::unexpected(errore_sistema("listen"));
    if (::chmod(percorso.c_str(), 0660) != 0) return std::unexpected(errore_sistema("chmod"));

    if (!stato.simulazione) {
        auto testo = leggi_file(stato.radice, "etc/group");
        auto gruppo = gruppo_installer(testo ? *testo : std::string());
        if (gruppo) {
            if (percorso.find('\0') != std::string::npos) return std::unexpected(ErroreIO::di("socket_non_valido"));
            if (::lchown(percorso.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(*gruppo)) != 0)
                return std::unexpected(errore_sistema("lchown"));
        } else {
            std::fputs("lumora-installerd: gruppo lumora-installer assente; socket mantiene il gruppo corrente\n",
                       stderr);
        }
    }
    return ascolto;
}

}  // namespace

ErroreIO servi(const std::shared_ptr<Stato>& stato, const Percorso& percorso_socket) {
    // Every connection's thread gets an arena of its own, and by default the allocator keeps up
    // to twice the largest block ever freed at the top of each arena: after one long line per
    // connection, some 2 MB for each of 32 connections. Fixing the threshold at its starting
    // value maps blocks over 128 KiB on their own and gives back any arena top above it.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::string& percorso = percorso_socket.native();
    if (auto controllo = controlla_percorso(percorso); !controllo) return controllo.error();
    auto ascolto = ascolta(*stato, percorso);
    if (!ascolto) return ascolto.error();

    constexpr unsigned massimo_connessioni = 32;
    auto contatore = std::make_shared<std::atomic<unsigned>>(0);
    for (;;) {
        int fd = ::accept4(ascolto->get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errore_accettazione_passeggero(errno)) {
                // A full descriptor table or a short allocation ends when connections close, and
                // an aborted connection concerns only itself: neither may end the service. The
                // pause keeps a table that stays full from turning the loop into a spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return errore_sistema("accept4");
        }
        Descrittore connessione(fd);
        if (contatore->fetch_add(1) >= massimo_connessioni) {
            contatore->fetch_sub(1);
            continue;  // closed at once, nothing read or written
        }
        try {
            std::thread([stato, contatore, c = std::move(connessione)]() mutable {
                gestisci_connessione(stato, std::move(c));
                contatore->fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            // No thread for it: the connection is refused like the 33rd.
            contatore->fetch_sub(1);
        }
    }
}

}  // namespace lumora
