#include "base/descrittore.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

Descrittore& Descrittore::operator=(Descrittore&& altro) noexcept {
    if (this != &altro) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(altro.fd_, -1);
    }
    return *this;
}

Descrittore::~Descrittore() {
    if (fd_ >= 0) ::close(fd_);
}

Risultato<Tubo> crea_tubo() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Errore::sistema("pipe2", errno));
    return Tubo{Descrittore(fds[0]), Descrittore(fds[1])};
}

Risultato<Descrittore> apri_lettura(const std::filesystem::path& percorso) {
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Errore::sistema("open", errno));
    return Descrittore(fd);
}

Risultato<Descrittore> apri_senza_link(const std::filesystem::path& percorso, int cartella) {
    constexpr int flag = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const int fd = cartella >= 0 ? ::openat(cartella, percorso.c_str(), flag) : ::open(percorso.c_str(), flag);
    if (fd < 0) return std::unexpected(Errore::sistema(cartella >= 0 ? "openat" : "open", errno));
    return Descrittore(fd);
}

Risultato<std::size_t> verifica_regolare(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(Errore::sistema("fstat", errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Errore::di("file_non_regolare"));
    return static_cast<std::size_t>(st.st_size);
}

Risultato<std::string> leggi_tutto(int fd, std::size_t limite) {
    std::string testo;
    char blocco[65536];
    for (;;) {
        const ssize_t n = ::read(fd, blocco, sizeof blocco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(Errore::sistema("read", errno));
        if (n == 0) return testo;
        if (testo.size() + static_cast<std::size_t>(n) > limite) return std::unexpected(Errore::di("troppo_grande"));
        testo.append(blocco, static_cast<std::size_t>(n));
    }
}

Scritti scrivi_quanto_puoi(int fd, std::string_view dati, Scrittura modo) {
    Scritti fatto;
    while (fatto.byte < dati.size()) {
        const char* da = dati.data() + fatto.byte;
        const std::size_t quanti = dati.size() - fatto.byte;
        const ssize_t n = modo == Scrittura::write
                              ? ::write(fd, da, quanti)
                              : ::send(fd, da, quanti, MSG_NOSIGNAL | (modo == Scrittura::invio_senza_attesa ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fatto.esito = std::unexpected(Errore::sistema(modo == Scrittura::write ? "write" : "send", errno));
            break;
        }
        if (n == 0) {
            fatto.esito = std::unexpected(Errore::di("scrittura_nulla"));
            break;
        }
        fatto.byte += static_cast<std::size_t>(n);
    }
    return fatto;
}

Risultato<void> scrivi_tutto(int fd, std::string_view dati, Scrittura modo) {
    return scrivi_quanto_puoi(fd, dati, modo).esito;
}

Risultato<Descrittore> connetti_unix(const sockaddr_un& indirizzo) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(Errore::sistema("socket", errno));
    Descrittore socket(fd);
    int esito;
    do esito = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&indirizzo), sizeof indirizzo);
    while (esito != 0 && errno == EINTR);
    if (esito != 0) return std::unexpected(Errore::sistema("connect", errno));
    return socket;
}

std::optional<std::string> leggi_file_regolare(const std::filesystem::path& percorso, std::size_t limite) {
    auto file = apri_senza_link(percorso);
    if (!file || !verifica_regolare(file->get())) return std::nullopt;
    auto testo = leggi_tutto(file->get(), limite);
    if (!testo) return std::nullopt;
    return std::move(*testo);
}

}  // namespace base
