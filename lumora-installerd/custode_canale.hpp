#pragma once
// The guardian's channel, shared by the service's side (custode.cpp) and the guardian's own body
// (custode_corpo.cpp): the request's layout, the descriptors that travel with it, the answer on
// the start pipe and the guardian's own descriptor numbers. Private to the guardian.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lumora::canale_custode {

// Bounds of one request: its bytes, its strings, and the commands the guardian runs at once.
constexpr std::size_t massimo_messaggio = 128 * 1024;
constexpr std::size_t massimo_stringhe = 8192;
constexpr std::size_t massimo_comandi = 512;
constexpr char nome_custode[] = "lumora-custode";
constexpr char nome_raccolta[] = "lumora-raccolta";
constexpr std::uint32_t senza_maschera = 0xFFFFFFFF;
// The guardian's own descriptors, by number: its channel and, when it has one, the start-up lock.
constexpr int fd_canale = 3;
constexpr int fd_blocco = 4;

// A request is this header and then its NUL-ended strings: the paths, argv, envp.
enum : std::uint32_t { comando_del_lavoro = 1 };
struct Intestazione {
    std::uint32_t maschera;
    std::uint32_t percorsi, argomenti, ambiente;
    std::uint32_t opzioni;
};

// The descriptors that travel with a request, in this order.
struct DescrittoriRichiesta {
    int ingresso, uscita, errore;  // the command's 0, 1 and 2
    int avvio;                     // closed by the command's exec, or it carries one ErroreAvvio
    int esito;                     // the command's wait status, once it has ended
};
constexpr std::size_t numero_descrittori = sizeof(DescrittoriRichiesta) / sizeof(int);

// What comes back on the start pipe when a command did not start: the step, and the errno of
// fork or exec or, for a refusal, the guardian's own code.
enum class Passo : std::int32_t { fork = 0, exec = 1, rifiuto = 2 };
enum class Rifiuto : std::int32_t { richiesta_non_valida = 1, troppo_lunga = 2, in_chiusura = 3, troppi_comandi = 4 };
struct ErroreAvvio {
    Passo passo;
    std::int32_t numero;
};

// What the guardian is given at its birth by the service.
struct ParametriCustode {
    int canale, nullo, blocco;
    std::chrono::milliseconds grazia_fine, grazia_lavoro;
};

// The guardian's whole life, in the child of the fork that makes it. Never returns.
[[noreturn]] void corpo_custode(const ParametriCustode& parametri);

}  // namespace lumora::canale_custode
