#include "installazione/avanzamento.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "file.hpp"
#include "lumora/avanzamento.hpp"
#include "righe.hpp"

namespace lumora {

StatoAvanzamento::StatoAvanzamento(std::chrono::steady_clock::time_point inizio, SegnalaEvento eventi)
    : eventi(std::move(eventi)), inizio_fase(inizio) {
    for (auto nome : fasi_installazione) tempi.emplace(std::string(nome), 0);
}

nlohmann::json carico_avanzamento(std::string_view fase, std::uint8_t percento) {
    return {{"fase", std::string(fase)}, {"messaggio", "avanzamento-" + std::string(fase)}, {"percento", percento}};
}

void segnala_avanzamento(StatoAvanzamento& avanzamento, std::string_view fase, std::uint64_t installati) {
    std::lock_guard blocco(avanzamento.mutex);
    const std::uint8_t percento = percento_fase(fase, installati, pacchetti_attesi);
    if (indice_fase(fase) > indice_fase(avanzamento.fase)) {
        const auto adesso = std::chrono::steady_clock::now();
        const auto trascorsi =
            std::chrono::duration_cast<std::chrono::milliseconds>(adesso - avanzamento.inizio_fase).count();
        avanzamento.tempi[avanzamento.fase] += static_cast<std::uint64_t>(std::max<std::int64_t>(trascorsi, 0));
        avanzamento.inizio_fase = adesso;
        avanzamento.fase = std::string(fase);
    }
    avanzamento.percento = std::max(avanzamento.percento, percento);
    avanzamento.eventi("avanzamento", carico_avanzamento(avanzamento.fase, avanzamento.percento));
}

std::string fase_corrente(StatoAvanzamento& avanzamento) {
    std::lock_guard blocco(avanzamento.mutex);
    return avanzamento.fase;
}

namespace {

// One pass over the bytes appended since `posizione`; gives the new position.
std::uint64_t leggi_nuove_righe(Stato& stato, StatoAvanzamento& avanzamento, std::uint64_t posizione) {
    auto file = apri_file(stato.radice, registro_archinstall);
    if (!file) return posizione;
    const int fd = file->get();
    struct stat info {};
    if (fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) < posizione) posizione = 0;
    (void)lseek(fd, static_cast<off_t>(posizione), SEEK_SET);

    LettoreBufferizzato lettore(fd, 8192);
    std::uint64_t inizio_ultima = posizione;
    while (true) {
        const off_t letto = lseek(fd, 0, SEEK_CUR);
        const std::uint64_t inizio =
            letto >= 0 ? static_cast<std::uint64_t>(letto) - lettore.disponibili().size() : posizione;
        auto riga = leggi_riga(lettore, limite_riga_log);
        if (!riga || !*riga) break;
        inizio_ultima = inizio;
        // A line cut at the limit is still examined: its start is what carries the marker.
        if (auto fase = fase_di_riga((*riga)->testo))
            segnala_avanzamento(avanzamento, *fase, conta_pacchetti(stato.radice / "mnt"));
    }
    const off_t attuale = lseek(fd, 0, SEEK_CUR);
    if (attuale >= 0) posizione = static_cast<std::uint64_t>(attuale) - lettore.disponibili().size();
    // A last line without line feed may be one the installer is still writing: it has been
    // examined as it stands, and is read again, whole, on the next cycle, so a marker split
    // across two writes is not lost.
    char ultimo = '\n';
    if (posizione > inizio_ultima && pread(fd, &ultimo, 1, static_cast<off_t>(posizione - 1)) == 1 && ultimo != '\n')
        posizione = inizio_ultima;
    return posizione;
}

}  // namespace

void osservatore_log(const std::atomic<bool>& ferma, Stato& stato, StatoAvanzamento& avanzamento,
                     std::uint64_t inizio) {
    std::uint64_t posizione = inizio;
    while (!ferma.load()) {
        posizione = leggi_nuove_righe(stato, avanzamento, posizione);
        // The event of every cycle is what moves the percentage through the package phase.
        const std::string fase = fase_corrente(avanzamento);
        segnala_avanzamento(avanzamento, fase, conta_pacchetti(stato.radice / "mnt"));
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(stato.intervallo, std::chrono::seconds(1)));
    }
}

}  // namespace lumora
