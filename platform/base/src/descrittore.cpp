#include "base/descrittore.hpp"

#include <cerrno>

#include <fcntl.h>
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

Risultato<void> scrivi_tutto(int fd, std::string_view dati) {
    std::size_t scritti = 0;
    while (scritti < dati.size()) {
        const ssize_t n = ::write(fd, dati.data() + scritti, dati.size() - scritti);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(Errore::sistema("write", errno));
        scritti += static_cast<std::size_t>(n);
    }
    return {};
}

std::optional<std::string> leggi_file_regolare(const std::filesystem::path& percorso, std::size_t limite) {
    auto file = apri_senza_link(percorso);
    if (!file || !verifica_regolare(file->get())) return std::nullopt;
    auto testo = leggi_tutto(file->get(), limite);
    if (!testo) return std::nullopt;
    return std::move(*testo);
}

}  // namespace base
