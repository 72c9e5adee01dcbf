#pragma once
// A theme file that someone keeps swapping, after the theme was loaded, with a FIFO and with a
// link to a file outside the theme: each swap is an atomic exchange of two names, so a reader
// that checks a path and then opens it again can see a regular file at the check and the FIFO
// or the link at the open.
//
// The FIFO's write end stays open while the record holds it: a reader that opened the FIFO
// then blocks in read (not in open) until the record lets go, and letting go (by `ferma` or by
// the time limit) ends that read with end of file, so a blocked reader is always released.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace prova {

class ScambioRisorsa {
public:
    // `risorsa` is a regular file of the theme; `fuori` a file outside it. The FIFO and the
    // link are made beside `risorsa` under hidden names.
    ScambioRisorsa(std::filesystem::path risorsa, const std::filesystem::path& fuori)
        : risorsa_(std::move(risorsa)),
          fifo_(risorsa_.parent_path() / ".scambio-fifo"),
          legame_(risorsa_.parent_path() / ".scambio-legame") {
        if (::mkfifo(fifo_.c_str(), 0600) != 0) std::abort();
        std::filesystem::create_symlink(fuori, legame_);
        // A write end opens without blocking only while a read end is open.
        const int lettura = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        scrittura_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (lettura < 0 || scrittura_ < 0) std::abort();
        ::close(lettura);
    }
    ScambioRisorsa(const ScambioRisorsa&) = delete;
    ScambioRisorsa& operator=(const ScambioRisorsa&) = delete;
    ~ScambioRisorsa() { ferma(); }

    // Swaps until `ferma`, or for at most `durata`: then the record stops by itself and
    // releases any reader blocked on the FIFO.
    void avvia(std::chrono::milliseconds durata) {
        fine_ = false;
        filo_ = std::thread([this, durata] {
            const auto scadenza = std::chrono::steady_clock::now() + durata;
            while (!fine_ && std::chrono::steady_clock::now() < scadenza) {
                for (const auto* altro : {&fifo_, &legame_}) {
                    scambia(risorsa_, *altro);
                    scambia(risorsa_, *altro);
                }
            }
            chiudi_scrittura();
        });
    }

    // Stops the swapping with the regular file back in place and releases the FIFO's readers.
    void ferma() {
        fine_ = true;
        if (filo_.joinable()) filo_.join();
        chiudi_scrittura();
    }

    // Leaves the FIFO at the resource's name for good (after `ferma`).
    void lascia_fifo() { scambia(risorsa_, fifo_); }

private:
    static void scambia(const std::filesystem::path& a, const std::filesystem::path& b) {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) std::abort();
    }
    void chiudi_scrittura() {
        if (scrittura_ >= 0) ::close(scrittura_);
        scrittura_ = -1;
    }

    std::filesystem::path risorsa_, fifo_, legame_;
    int scrittura_ = -1;
    std::atomic<bool> fine_{false};
    std::thread filo_;
};

}  // namespace prova
