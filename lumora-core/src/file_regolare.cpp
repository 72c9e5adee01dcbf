#include "lumora/file_regolare.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

std::optional<std::string> leggi_file_regolare(const std::filesystem::path& percorso, std::size_t limite) {
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> testo;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        testo.emplace();
        char blocco[8192];
        for (;;) {
            const ssize_t n = ::read(fd, blocco, sizeof blocco);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || testo->size() + static_cast<std::size_t>(n) > limite) {
                testo.reset();
                break;
            }
            if (n == 0) break;
            testo->append(blocco, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return testo;
}

}  // namespace lumora
