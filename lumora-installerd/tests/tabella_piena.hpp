#pragma once
// A full descriptor table for the whole test process, as a service meets it when clients take
// every descriptor its limit allows, each one again as soon as it is freed: from construction
// on, every open, dup, pipe or socket of any thread fails with EMFILE, also after some other
// descriptor was closed; everything goes back when the record is dropped.

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace prova {

class TabellaPiena {
public:
    // The soft limit goes to 0, below every descriptor number: the ones open stay usable, no
    // new one can be had, whichever number a close frees meanwhile.
    TabellaPiena() {
        ::getrlimit(RLIMIT_NOFILE, &prima_);
        rlimit nessuno = prima_;
        nessuno.rlim_cur = 0;
        if (::setrlimit(RLIMIT_NOFILE, &nessuno) != 0) return;
        const int nulla = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nulla >= 0) ::close(nulla);
        piena_ = nulla < 0 && errno == EMFILE;
    }
    ~TabellaPiena() { libera(); }
    TabellaPiena(const TabellaPiena&) = delete;
    TabellaPiena& operator=(const TabellaPiena&) = delete;

    // True when no descriptor can be had right now.
    bool piena() const { return piena_; }

    void libera() { ::setrlimit(RLIMIT_NOFILE, &prima_); }

private:
    rlimit prima_{};
    bool piena_ = false;
};

}  // namespace prova
