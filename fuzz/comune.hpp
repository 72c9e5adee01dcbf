#pragma once
// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

// A readable descriptor holding exactly these bytes (an anonymous memory file, read from the
// start); the caller owns it. Reads of it behave like reads of a file: no short writes to race.
inline int descrittore_con(std::string_view dati) {
    int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    std::size_t scritti = 0;
    while (scritti < dati.size()) {
        ssize_t n = ::write(fd, dati.data() + scritti, dati.size() - scritti);
        if (n <= 0) std::abort();
        scritti += static_cast<std::size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    return fd;
}

// A fresh directory under $TMPDIR (else /tmp) for this process. libFuzzer ends with _Exit, which
// skips the removal below: scripts/fuzz gives the targets a TMPDIR of their own and empties it.
inline const std::filesystem::path& cartella_temporanea() {
    static const std::filesystem::path cartella = [] {
        const char* base = std::getenv("TMPDIR");
        std::string modello = std::string(base && *base ? base : "/tmp") + "/lumora-fuzz-XXXXXX";
        if (!::mkdtemp(modello.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(cartella_temporanea(), ec);
        });
        return std::filesystem::path(modello);
    }();
    return cartella;
}

// A broken promise of the code under test: report it and stop, so that libFuzzer keeps the input.
[[noreturn]] inline void violazione(const char* cosa) {
    std::fprintf(stderr, "fuzz: %s\n", cosa);
    std::abort();
}

// Splits the input at the first occurrence of `separatore`: the part before it and the rest.
// Without the separator the first part is empty.
inline std::pair<std::string_view, std::string_view> dividi(std::string_view dati, std::string_view separatore) {
    auto dove = dati.find(separatore);
    if (dove == std::string_view::npos) return {{}, dati};
    return {dati.substr(0, dove), dati.substr(dove + separatore.size())};
}

}  // namespace fuzz
