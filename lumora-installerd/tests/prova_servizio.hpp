#pragma once
// Test helpers: the real lumora-installerd started as a child process, a plain Unix-socket
// client that reads whole lines, and the state, plan and disk of an installation job run in
// process (the temporary directory and file helpers are shared).

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cartella_temporanea.hpp"
#include "installazione/lavoro.hpp"
#include "righe_socket.hpp"
#include "server.hpp"

namespace prova {

namespace fs = std::filesystem;

// The permission bits of the name itself (a link is not followed); no mode has the value
// given when the name cannot be examined.
inline unsigned modo(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0xFFFFFFFF;
    return st.st_mode & 07777;
}

// A stand-in for a command that would change this machine or that it lacks: a shell script in
// `bin` running `corpo`.
inline void stub(const fs::path& bin, const std::string& nome, const std::string& corpo) {
    prova::scrivi(bin / nome, "#!/bin/sh\n" + corpo + "\n");
    fs::permissions(bin / nome, fs::perms::owner_all);
}

// Puts the stand-ins' folder first on PATH; the PATH from before comes back with `ripristina` or
// when the record is dropped, also when an assertion ends the test early.
class PathConStub {
public:
    explicit PathConStub(const fs::path& bin) : prima_(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin") {
        ::setenv("PATH", (bin.string() + ":" + prima_).c_str(), 1);
    }
    ~PathConStub() { ripristina(); }
    PathConStub(const PathConStub&) = delete;
    PathConStub& operator=(const PathConStub&) = delete;
    void ripristina() { ::setenv("PATH", prima_.c_str(), 1); }

private:
    std::string prima_;
};

inline const char* repo_valido =
    "nome = \"lumora\"\nserver = \"https://repo.example/$arch\"\n"
    "url_chiave = \"https://repo.example/k.gpg\"\nimpronta = \"ABCDEF\"\n";

// A connected client, or none when the connection was refused.
class Cliente {
public:
    static std::optional<Cliente> connetti(const fs::path& socket) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return Cliente(fd);
    }
    Cliente(Cliente&& altro) noexcept : fd_(std::exchange(altro.fd_, -1)), resto_(std::move(altro.resto_)) {}
    Cliente& operator=(Cliente&& altro) noexcept {
        chiudi();
        fd_ = std::exchange(altro.fd_, -1);
        resto_ = std::move(altro.resto_);
        return *this;
    }
    ~Cliente() { chiudi(); }
    void chiudi() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

    bool invia(const std::string& dati) { return invia_tutto(fd_, dati); }
    void chiudi_invio() { ::shutdown(fd_, SHUT_WR); }

    // The next line without its line feed, or nothing at the end of input.
    std::optional<std::string> riga() { return ricevi_riga(fd_, resto_); }
    // Every line until the end of input.
    std::vector<std::string> righe_fino_alla_fine() {
        std::vector<std::string> tutte;
        while (auto r = riga()) tutte.push_back(*r);
        return tutte;
    }
    std::string chiedi(const std::string& richiesta) {
        invia(richiesta + "\n");
        return riga().value_or("<fine>");
    }

private:
    explicit Cliente(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::string resto_;
};

// The reply with that id, the lines in between (events, other replies) skipped; none at the end
// of input, which a read deadline on the client also gives.
inline std::optional<nlohmann::json> risposta(Cliente& c, std::uint64_t id) {
    while (auto riga = c.riga()) {
        nlohmann::json r = nlohmann::json::parse(*riga);
        if (r.contains("id") && r["id"] == id) return r;
    }
    return std::nullopt;
}

// Sends the request and gives its whole reply, or null when none came.
inline nlohmann::json chiedi(Cliente& c, std::uint64_t id, const std::string& metodo,
                             const nlohmann::json& parametri = nlohmann::json::object()) {
    c.invia(nlohmann::json{{"id", id}, {"metodo", metodo}, {"parametri", parametri}}.dump() + "\n");
    return risposta(c, id).value_or(nullptr);
}

struct Uscita {
    int stato = -1;
    std::string stdout_, stderr_;
    bool scaduta = false;  // still running at the deadline, so stopped
};

inline std::vector<char*> argv_di(std::vector<std::string>& argomenti) {
    std::vector<char*> v;
    for (auto& a : argomenti) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Reads a descriptor to its end.
inline std::string leggi_tutto(int fd) {
    std::string testo;
    char blocco[4096];
    for (;;) {
        ssize_t n = ::read(fd, blocco, sizeof blocco);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        testo.append(blocco, static_cast<std::size_t>(n));
    }
    return testo;
}

struct Ambiente {
    std::optional<fs::path> tmpdir;  // TMPDIR of the child, where the simulation root goes
    std::optional<mode_t> umask;
    std::optional<rlim_t> descrittori = std::nullopt;  // the child's limit on open descriptors (RLIMIT_NOFILE)
};

inline pid_t avvia_figlio(std::vector<std::string> argomenti, const Ambiente& ambiente, int out, int err) {
    argomenti.insert(argomenti.begin(), LUMORA_INSTALLERD);
    auto argv = argv_di(argomenti);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (ambiente.tmpdir) ::setenv("TMPDIR", ambiente.tmpdir->c_str(), 1);
        if (ambiente.umask) ::umask(*ambiente.umask);
        if (ambiente.descrittori) {
            const rlimit limite{*ambiente.descrittori, *ambiente.descrittori};
            if (::setrlimit(RLIMIT_NOFILE, &limite) != 0) ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs the service to its end (for command lines that must end by themselves). One still
// running after `limite` is stopped and reported as `scaduta`, so that a service that wrongly
// stays up fails its test at once instead of hanging it.
inline Uscita esegui(const std::vector<std::string>& argomenti, const Ambiente& ambiente = {},
                     std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    pid_t pid = avvia_figlio(argomenti, ambiente, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    Uscita u;
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* testi[2] = {&u.stdout_, &u.stderr_};
    int aperti = 2;
    while (aperti > 0) {
        int attesa = -1;
        if (!u.scaduta) {
            const auto resto =
                std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
            if (resto.count() <= 0) {
                ::kill(pid, SIGKILL);  // its pipes close with it
                u.scaduta = true;
                continue;
            }
            attesa = static_cast<int>(resto.count());
        }
        const int pronti = ::poll(fds, 2, attesa);
        if (pronti < 0 && errno != EINTR) std::abort();
        for (int i = 0; pronti > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char blocco[4096];
            const ssize_t n = ::read(fds[i].fd, blocco, sizeof blocco);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;  // poll skips it from now on
                --aperti;
                continue;
            }
            testi[i]->append(blocco, static_cast<std::size_t>(n));
        }
    }
    int stato = 0;
    while (::waitpid(pid, &stato, 0) < 0 && errno == EINTR) {}
    u.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    return u;
}

// What a service is started with: its command line, the socket to wait for and its environment.
struct Avvio {
    std::vector<std::string> argomenti;
    fs::path socket;
    Ambiente ambiente;
};

// A running service; stopped (SIGKILL) when the record is dropped.
class Servizio {
public:
    explicit Servizio(const Avvio& avvio) : Servizio(avvio.argomenti, avvio.socket, avvio.ambiente) {}
    // Starts the service and waits until `socket` accepts a connection, or the process has
    // ended; with an empty `socket` it does not wait.
    Servizio(std::vector<std::string> argomenti, fs::path socket, const Ambiente& ambiente = {})
        : socket_(std::move(socket)) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) std::abort();
        int nulla = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_ = avvia_figlio(std::move(argomenti), ambiente, nulla, err[1]);
        ::close(nulla);
        ::close(err[1]);
        stderr_fd_ = err[0];
        if (!socket_.empty()) attendi(socket_);
    }
    // Waits for the event "the socket answers" by polling it, with a generous bound that a
    // healthy service never comes near; false when the service ended first.
    bool attendi(const fs::path& socket) {
        socket_ = socket;
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limite) {
            if (finito()) return false;
            if (Cliente::connetti(socket_)) return pronto_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    ~Servizio() { ferma(); }
    Servizio(const Servizio&) = delete;
    Servizio& operator=(const Servizio&) = delete;

    bool pronto() const { return pronto_; }
    pid_t pid() const { return pid_; }
    const fs::path& socket() const { return socket_; }
    Cliente cliente() const {
        auto c = Cliente::connetti(socket_);
        if (!c) std::abort();
        return std::move(*c);
    }
    bool finito() {
        if (stato_uscita_) return true;
        int stato = 0;
        if (::waitpid(pid_, &stato, WNOHANG) == pid_) {
            stato_uscita_ = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
            return true;
        }
        return false;
    }
    // Stops the service and gives everything it wrote on standard error.
    std::string ferma() {
        if (pid_ > 0 && !stato_uscita_) {
            ::kill(pid_, SIGKILL);
            int stato = 0;
            while (::waitpid(pid_, &stato, 0) < 0 && errno == EINTR) {}
            stato_uscita_ = -1;
        }
        if (stderr_fd_ >= 0) {
            stderr_ = leggi_tutto(stderr_fd_);
            ::close(stderr_fd_);
            stderr_fd_ = -1;
        }
        return stderr_;
    }
    std::optional<int> stato_uscita() const { return stato_uscita_; }

private:
    fs::path socket_;
    pid_t pid_ = -1;
    int stderr_fd_ = -1;
    bool pronto_ = false;
    std::optional<int> stato_uscita_;
    std::string stderr_;
};

// The simulated service in `modalita` kept in `cartella`: it reads the valid repository file
// written to `cartella/repo.toml`, listens on `cartella/s.sock` and makes its simulation root in
// `cartella/tmp`, its TMPDIR, made here. With `radice` it looks at that machine folder instead
// of this machine.
inline Avvio simulato(const fs::path& cartella, const std::string& modalita,
                      const std::optional<fs::path>& radice = std::nullopt) {
    scrivi(cartella / "repo.toml", repo_valido);
    fs::create_directories(cartella / "tmp");
    std::vector<std::string> argomenti{"--modalita", modalita, "--simula"};
    if (radice) argomenti.insert(argomenti.end(), {"--radice", radice->string()});
    argomenti.insert(argomenti.end(),
                     {"--socket", (cartella / "s.sock").string(), "--repo", (cartella / "repo.toml").string()});
    return {std::move(argomenti), cartella / "s.sock", Ambiente{.tmpdir = cartella / "tmp", .umask = std::nullopt}};
}

// The simulation root of a service started with `simulato(cartella, …)`: the directory it made
// in its temporary directory; empty before it made one.
inline fs::path radice_simulata(const fs::path& cartella) {
    for (const auto& voce : fs::directory_iterator(cartella / "tmp"))
        if (voce.is_directory()) return voce.path();
    return {};
}

// One simulated service of each mode, for a suite that starts them once: both read the
// repository file `repo`, take the options `altri` too, and keep their sockets and their
// simulation roots in one temporary folder, their TMPDIR. Whether each answers is the suite's
// to check.
struct DueServizi {
    explicit DueServizi(const fs::path& repo, const std::vector<std::string>& altri = {}) {
        for (const char* modo : {"installer", "primo-avvio"}) {
            const fs::path socket = cartella / (std::string(modo) + ".sock");
            std::vector<std::string> argomenti{"--modalita", modo, "--simula", "--repo", repo.string()};
            argomenti.insert(argomenti.end(), altri.begin(), altri.end());
            argomenti.insert(argomenti.end(), {"--socket", socket.string()});
            (std::string(modo) == "installer" ? installer : primo_avvio) =
                std::make_unique<Servizio>(argomenti, socket, Ambiente{cartella.percorso(), std::nullopt});
        }
    }
    CartellaTemporanea cartella;  // declared first, so that it goes after the services
    std::unique_ptr<Servizio> installer, primo_avvio;
};

// ---- An installation job run in this process ----------------------------------------------

// The plan given to the job: a desktop installation with encryption under `password_cifratura`
// onto a disk that does not exist, so that nothing can reach a real one.
inline lumora::PianoInstallazione piano_lavoro(std::string password_cifratura) {
    return {.lingua = "it_IT",
            .tastiera = "it",
            .fuso = "Europe/Rome",
            .disco = "/dev/lumora-nessuno",
            .hostname = "lumora-0a1b",
            .cifratura = true,
            .password_cifratura = std::move(password_cifratura),
            .profilo = lumora::Profilo::desktop,
            .blocco_spegnimento = false};
}
// The record of that disk, and the machine the job is told it runs on.
inline const lumora::Disco disco_lavoro{.percorso = "/dev/lumora-nessuno", .nome = "x", .modello = std::nullopt,
                                        .dimensione = 64ull << 30, .trasporto = std::nullopt};
inline const lumora::Hardware hardware_lavoro{.ram_mib = 8192, .uefi = true};

// The installer's state for a job over `radice` that runs through `esecutore`: no waits between
// or inside its steps, and one subscriber whose lines go to `coda`.
inline std::shared_ptr<lumora::Stato> stato_lavoro(const fs::path& radice, std::shared_ptr<lumora::Esecutore> esecutore,
                                                   const std::shared_ptr<lumora::CodaUscita>& coda) {
    auto stato = std::make_shared<lumora::Stato>(lumora::Modalita::installer, radice, std::move(esecutore),
                                                 lumora::Repo{"lumora", "https://r.example", "https://r.example/k", "AB"});
    stato->intervallo = std::chrono::milliseconds(1);
    stato->attesa_pacman_init = std::chrono::milliseconds(0);
    stato->attesa_ora = std::chrono::milliseconds(0);
    stato->iscritti.push_back({coda, std::make_shared<std::atomic<bool>>(true), 1});
    return stato;
}

inline const std::string riga_fallimento = "lumora-installerd: avvio fallito (parametri, configurazione o socket)\n";

// ---- lsblk text ----------------------------------------------------------------------------

// An lsblk listing with one removable whole disk, the job's target, above a chain of `livelli`
// encrypted devices each inside the last: far deeper than any machine nests them.
inline std::string lsblk_profondo(std::size_t livelli) {
    std::string testo = R"({"blockdevices":[{"name":"x","path":"/dev/lumora-nessuno","type":"disk","rm":true,)"
                        R"("ro":false,"size":68719476736,"children":[)";
    testo.reserve(testo.size() + livelli * 64);
    for (std::size_t i = 0; i < livelli; ++i) testo += R"({"name":"c","path":"/dev/mapper/c","type":"crypt","children":[)";
    for (std::size_t i = 0; i < livelli; ++i) testo += "]}";
    testo += "]}]}\n";
    return testo;
}

}  // namespace prova
