// The reader's direct reply over a real socket pair: written at once on an idle connection, left
// to the queue whenever that keeps the order, split with the writer when the socket is full, and
// refused when the connection is going.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "risposta_diretta.hpp"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

struct Coppia {
    Coppia() : Coppia(coppia_di_socket()) {}
    // What the client can read right now.
    std::string letto() {
        std::string tutto;
        char blocco[65536];
        for (;;) {
            ssize_t n = ::read(cliente.get(), blocco, sizeof blocco);
            if (n <= 0) break;
            tutto.append(blocco, static_cast<std::size_t>(n));
        }
        return tutto;
    }
    // The writer's next bytes, or nothing when it would have to wait.
    std::string per_lo_scrittore() {
        std::string byte;
        if (coda.ricevi_da_scrivere(byte, 0ms) != CodaUscita::Ricezione::riga) return "(niente)";
        coda.scritta();
        return byte;
    }

    Descrittore servizio, cliente;
    CodaUscita coda;
    RispostaDiretta diretta{coda, servizio.get()};

private:
    struct Estremi {
        int servizio = -1, cliente = -1;
    };
    static Estremi coppia_di_socket() {
        int fd[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
        ::fcntl(fd[1], F_SETFL, O_NONBLOCK);
        return {fd[0], fd[1]};
    }
    explicit Coppia(Estremi e) : servizio(e.servizio), cliente(e.cliente) {}
};

TEST(RispostaDiretta, ConnessioneInattivaScriveSubito) {
    Coppia c;
    ASSERT_TRUE(c.diretta.invia(R"({"id":1})"));
    EXPECT_EQ(c.letto(), "{\"id\":1}\n");
    EXPECT_EQ(c.per_lo_scrittore(), "(niente)");
    // The socket is free again for the next reply.
    ASSERT_TRUE(c.diretta.invia(R"({"id":2})"));
    EXPECT_EQ(c.letto(), "{\"id\":2}\n");
}

TEST(RispostaDiretta, DietroUnaRigaInCodaORiscrittura) {
    {
        // An event queued first leaves first.
        Coppia c;
        ASSERT_TRUE(c.coda.prova_invia("evento"));
        ASSERT_TRUE(c.diretta.invia("risposta"));
        EXPECT_EQ(c.letto(), "");
        EXPECT_EQ(c.per_lo_scrittore(), "evento\n");
        EXPECT_EQ(c.per_lo_scrittore(), "risposta\n");
    }
    {
        // The writer holds the socket: the reply waits for it rather than cut into its line.
        Coppia c;
        ASSERT_TRUE(c.coda.prova_invia("evento"));
        std::string byte;
        ASSERT_EQ(c.coda.ricevi_da_scrivere(byte, 0ms), CodaUscita::Ricezione::riga);
        ASSERT_TRUE(c.diretta.invia("risposta"));
        EXPECT_EQ(c.letto(), "");
        c.coda.scritta();
        EXPECT_EQ(c.per_lo_scrittore(), "risposta\n");
    }
}

TEST(RispostaDiretta, IlRestoVaAlloScrittorePrimaDelleRigheInCoda) {
    Coppia c;
    // Far more than a socket buffer: the socket takes a part, the writer gets the rest.
    const std::string risposta(4 << 20, 'x');
    ASSERT_TRUE(c.diretta.invia(risposta));
    ASSERT_TRUE(c.coda.prova_invia("evento"));
    std::string arrivato = c.letto();
    EXPECT_GT(arrivato.size(), 0u);
    EXPECT_LT(arrivato.size(), risposta.size());
    arrivato += c.per_lo_scrittore();
    EXPECT_EQ(arrivato, risposta + "\n");
    EXPECT_EQ(c.per_lo_scrittore(), "evento\n");
}

TEST(RispostaDiretta, RifiutataQuandoLaConnessioneFinisce) {
    {
        // The writer has gone: the connection must end.
        Coppia c;
        c.coda.chiudi_ricezione();
        EXPECT_FALSE(c.diretta.invia("risposta"));
        EXPECT_EQ(c.letto(), "");
    }
    {
        // A full queue: the client does not read what it is sent.
        Coppia c;
        for (std::size_t i = 0; i < CodaUscita::capacita; ++i) ASSERT_TRUE(c.coda.prova_invia("evento"));
        EXPECT_FALSE(c.diretta.invia("risposta"));
        EXPECT_EQ(c.letto(), "");
    }
}

}  // namespace
