// Descriptors and the whole-file reader: what is read, and what is refused without blocking.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/descrittore.hpp"

namespace {

namespace fs = std::filesystem;

struct Cartella {
    fs::path percorso;
    Cartella() {
        std::string modello = (fs::temp_directory_path() / "base-XXXXXX").string();
        percorso = ::mkdtemp(modello.data());
    }
    ~Cartella() { fs::remove_all(percorso); }
};

bool aperto(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Descrittore, ChiudeUnaVoltaSolaEPassaDiMano) {
    int coppia[2];
    ASSERT_EQ(::pipe2(coppia, O_CLOEXEC), 0);
    const int fd = coppia[0];
    {
        base::Descrittore a(fd);
        base::Descrittore b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), fd);
        base::Descrittore c;
        c = std::move(b);
        EXPECT_TRUE(aperto(fd));
    }
    EXPECT_FALSE(aperto(fd));
    base::Descrittore d(coppia[1]);
    const int tenuto = d.rilascia();
    d.chiudi();
    EXPECT_TRUE(aperto(tenuto));
    ::close(tenuto);
}

TEST(Descrittore, AperturaConCloexecESenzaLink) {
    Cartella c;
    std::ofstream(c.percorso / "file") << "dati";
    fs::create_symlink(c.percorso / "file", c.percorso / "link");

    auto file = base::apri_senza_link(c.percorso / "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(base::verifica_regolare(file->get()), base::Risultato<std::size_t>(4));
    EXPECT_EQ(base::leggi_tutto(file->get()), base::Risultato<std::string>("dati"));

    auto lettura = base::apri_lettura(c.percorso / "link");
    ASSERT_TRUE(lettura);
    EXPECT_EQ(::fcntl(lettura->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    EXPECT_EQ(base::apri_senza_link(c.percorso / "link").error(), base::Errore::sistema("open", ELOOP));
    auto cartella = base::apri_lettura(c.percorso);
    ASSERT_TRUE(cartella);
    EXPECT_EQ(base::apri_senza_link("link", cartella->get()).error(), base::Errore::sistema("openat", ELOOP));
    EXPECT_TRUE(base::apri_senza_link("file", cartella->get()));
    EXPECT_EQ(base::verifica_regolare(cartella->get()).error(), base::Errore::di("file_non_regolare"));
    EXPECT_EQ(base::apri_lettura(c.percorso / "manca").error(), base::Errore::sistema("open", ENOENT));
}

TEST(Descrittore, LetturaEScritturaIntere) {
    auto tubo = base::crea_tubo();
    ASSERT_TRUE(tubo);
    auto& [lettura, scrittura] = *tubo;
    EXPECT_EQ(::fcntl(lettura.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(::fcntl(scrittura.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    const std::string grande(200'000, 'x');  // more than one pipe buffer and one read block
    std::string letto;
    std::thread lettore([&] { letto = base::leggi_tutto(lettura.get()).value(); });
    EXPECT_TRUE(base::scrivi_tutto(scrittura.get(), grande));
    scrittura.chiudi();
    lettore.join();
    EXPECT_EQ(letto, grande);

    EXPECT_EQ(base::scrivi_tutto(-1, "a").error(), base::Errore::sistema("write", EBADF));
    EXPECT_EQ(base::leggi_tutto(-1).error(), base::Errore::sistema("read", EBADF));
}

// The socket forms: a full socket stops the non-waiting write with the count of what went (the
// reader gets exactly those bytes), and a departed peer is an error, not a signal that kills
// the process.
TEST(Descrittore, InvioSuSocket) {
    int coppia[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia), 0);
    base::Descrittore a(coppia[0]), b(coppia[1]);
    const std::string grande(8 << 20, 'y');  // far more than a socket's buffers
    const auto fatto = base::scrivi_quanto_puoi(a.get(), grande, base::Scrittura::invio_senza_attesa);
    EXPECT_GT(fatto.byte, 0u);
    EXPECT_LT(fatto.byte, grande.size());
    EXPECT_EQ(fatto.esito.error(), base::Errore::sistema("send", EAGAIN));
    ::shutdown(a.get(), SHUT_WR);
    EXPECT_EQ(base::leggi_tutto(b.get()).value().size(), fatto.byte);

    b.chiudi();
    EXPECT_EQ(base::scrivi_tutto(a.get(), "dopo", base::Scrittura::invio).error(), base::Errore::sistema("send", EPIPE));
    EXPECT_EQ(base::scrivi_tutto(a.get(), "", base::Scrittura::invio), base::Risultato<void>());
}

TEST(Descrittore, ConnessioneUnix) {
    Cartella c;
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    const std::string percorso = (c.percorso / "s").string();
    ASSERT_LT(percorso.size(), sizeof indirizzo.sun_path);
    percorso.copy(indirizzo.sun_path, percorso.size());

    EXPECT_EQ(base::connetti_unix(indirizzo).error(), base::Errore::sistema("connect", ENOENT));
    base::Descrittore ascolto(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(ascolto.get(), reinterpret_cast<const sockaddr*>(&indirizzo), sizeof indirizzo), 0);
    ASSERT_EQ(::listen(ascolto.get(), 1), 0);
    auto connesso = base::connetti_unix(indirizzo);
    ASSERT_TRUE(connesso);
    EXPECT_EQ(::fcntl(connesso->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    base::Descrittore accettato(::accept4(ascolto.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accettato);
    EXPECT_TRUE(base::scrivi_tutto(connesso->get(), "ciao", base::Scrittura::invio));
    connesso->chiudi();
    EXPECT_EQ(base::leggi_tutto(accettato.get()), base::Risultato<std::string>("ciao"));

    ascolto.chiudi();  // the name stays, nobody listens behind it
    EXPECT_EQ(base::connetti_unix(indirizzo).error(), base::Errore::sistema("connect", ECONNREFUSED));
}

TEST(Descrittore, LeggiFileRegolare) {
    Cartella c;
    std::ofstream(c.percorso / "file") << "0123456789";
    fs::create_symlink(c.percorso / "file", c.percorso / "link");
    ASSERT_EQ(::mkfifo((c.percorso / "fifo").c_str(), 0600), 0);  // would block an ordinary open
    struct Caso {
        const char* nome;
        std::size_t limite;
        std::optional<std::string> atteso;
    };
    const Caso casi[] = {
        {"file", 100, "0123456789"},
        {"file", 10, "0123456789"},
        {"file", 9, std::nullopt},
        {"link", 100, std::nullopt},
        {"fifo", 100, std::nullopt},
        {".", 100, std::nullopt},
        {"manca", 100, std::nullopt},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(base::leggi_file_regolare(c.percorso / caso.nome, caso.limite), caso.atteso) << caso.nome;
}

}  // namespace
