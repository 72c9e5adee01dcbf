#include "installazione/lavoro.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "custode.hpp"
#include "file.hpp"
#include "lumora/archinstall.hpp"
#include "lumora/avanzamento.hpp"
#include "lumora/credenziali.hpp"
#include "base/parole.hpp"
#include "base/utf8.hpp"
#include "lumora/verifica.hpp"
#include "installazione/macchina.hpp"
#include "installazione/registro.hpp"

namespace lumora {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

bool riuscito(const Risultato<Uscita>& uscita) { return uscita && uscita->codice_uscita == 0; }

std::unexpected<ErroreMetodo> fallito(std::string codice) { return std::unexpected(ErroreMetodo::di(std::move(codice))); }

// The filter list of a copy: the job's own secrets and every one the service held before.
std::vector<std::string> segreti_filtro(Stato& stato, const std::vector<std::string>& propri) {
    std::vector<std::string> tutti = propri;
    std::lock_guard blocco(stato.mutex_segreti);
    for (const auto& s : stato.segreti_installazione)
        if (std::find(tutti.begin(), tutti.end(), s) == tutti.end()) tutti.push_back(s);
    return tutti;
}

// Closes the encrypted devices on the target disk, the innermost (last found) first. A listing
// that does not read is no listing to trust the disk's state to.
EsitoLavoro chiudi_cifrati(Stato& stato, const std::string& disco) {
    const auto elenco = leggi_lsblk(stato);
    if (!elenco || !*elenco) return fallito("preparazione");
    for (const auto& nome : cifrati_da_chiudere(**elenco, disco))
        if (!riuscito(esegui_comando(stato, {"cryptsetup", "close", nome}))) return fallito("preparazione");
    return {};
}

std::uint64_t dimensione_registro(Stato& stato) {
    auto file = apri_file(stato.radice, registro_archinstall);
    if (!file) return 0;
    struct stat info {};
    if (fstat(file->get(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Stops the watcher on every way out of the pipeline, faults included.
class Osservatore {
public:
    Osservatore(Stato& stato, StatoAvanzamento& avanzamento, std::uint64_t inizio)
        : filo_([this, &stato, &avanzamento, inizio] {
              try {
                  osservatore_log(ferma_, stato, avanzamento, inizio);
              } catch (...) {
                  // A fault of the watcher only means fewer events.
              }
          }) {}
    Osservatore(const Osservatore&) = delete;
    Osservatore& operator=(const Osservatore&) = delete;
    ~Osservatore() { ferma(); }
    void ferma() {
        ferma_.store(true);
        if (filo_.joinable()) filo_.join();
    }

private:
    std::atomic<bool> ferma_{false};
    std::thread filo_;
};

std::uint64_t millisecondi_da(std::chrono::steady_clock::time_point inizio) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inizio);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(ms.count(), 0));
}

EsitoLavoro copia_registri_bersaglio(Stato& stato, StatoAvanzamento& avanzamento,
                                      const std::vector<std::string>& segreti) {
    const std::filesystem::path cartella = "mnt/var/log/lumora-installer";
    if (!scrivi_copie_registri(stato, cartella, segreti_filtro(stato, segreti), SenzaConfigurazione::errore))
        return fallito("registri");
    json fasi = json::object();
    {
        std::lock_guard blocco(avanzamento.mutex);
        for (const auto& [fase, ms] : avanzamento.tempi) fasi[fase] = ms;
        fasi["fine"] = millisecondi_da(avanzamento.inizio_fase);
    }
    const json tempi = {{"fasi", std::move(fasi)}, {"unita", "ms"}};
    if (!scrivi_file_privato(stato.radice, cartella / "tempi.json", tempi.dump())) return fallito("registri");
    return {};
}

}  // namespace

void unisci_segreti(Stato& stato, const std::vector<std::string>& segreti) {
    std::lock_guard blocco(stato.mutex_segreti);
    for (const auto& s : segreti)
        if (std::find(stato.segreti_installazione.begin(), stato.segreti_installazione.end(), s) ==
            stato.segreti_installazione.end())
            stato.segreti_installazione.push_back(s);
}

bool attendi_uscita(Stato& stato, const std::vector<std::string>& argomenti, std::chrono::milliseconds massimo,
                    std::string_view atteso) {
    const auto inizio = std::chrono::steady_clock::now();
    while (true) {
        const auto uscita = esegui_comando(stato, argomenti);
        if (riuscito(uscita) && base::rifila(uscita->stdout_) == atteso) return true;
        const auto trascorso = std::chrono::steady_clock::now() - inizio;
        if (trascorso >= massimo) return false;
        const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(massimo - trascorso);
        std::this_thread::sleep_for(std::min(stato.intervallo, resto));
    }
}

EsitoLavoro comando_preparazione(Stato& stato, const std::vector<std::string>& argomenti) {
    if (!riuscito(esegui_comando(stato, argomenti))) return fallito("preparazione");
    return {};
}

EsitoLavoro simula_sistema_installato(Stato& stato, bool cifratura) {
    const std::filesystem::path mnt = "mnt";
    const auto scrivi = [&](const std::filesystem::path& relativo, std::string_view dati) {
        return scrivi_file_privato(stato.radice, mnt / relativo, dati).has_value();
    };
    std::string menu = "/+Lumora\n";
    for (std::string k : {"linux", "linux-lts"}) {
        if (!scrivi("boot/" + k + "/vmlinuz", "simulato") || !scrivi("boot/" + k + "/initramfs", "simulato"))
            return fallito("simulazione");
        menu += "//" + k + "\ncomment: kernel-id=" + k + "\npath: boot():/" + k + "/vmlinuz\nmodule_path: boot():/" +
                k + "/initramfs\n";
    }
    menu += "//Snapshots\n///1 installazione\n";
    if (!scrivi("boot/limine.conf", menu) || !scrivi("etc/fstab", "UUID=simulato / btrfs subvol=@ 0 0\n") ||
        !scrivi("etc/snapper/configs/root", "SUBVOLUME=\"/\"\n") ||
        !scrivi("etc/kernel/cmdline", cifratura ? "rd.luks.name=simulato=root" : "root=UUID=simulato"))
        return fallito("simulazione");
    return {};
}

EsitoLavoro pipeline_installazione(Stato& stato, const PianoInstallazione& piano, const Disco& disco,
                                    const Hardware& hardware, StatoAvanzamento& avanzamento,
                                    std::vector<std::string>& segreti) {
    segnala_avanzamento(avanzamento, "preparazione", 0);
    if (!attendi_uscita(stato, {"systemctl", "is-active", "pacman-init.service"}, stato.attesa_pacman_init, "active"))
        return fallito("pacman_init");
    TRY(comando_preparazione(stato, {"timedatectl", "set-ntp", "true"}));
    if (!attendi_uscita(stato, {"timedatectl", "show", "-p", "NTPSynchronized", "--value"}, stato.attesa_ora, "yes"))
        return fallito("ora_non_sincronizzata");
    TRY(comando_preparazione(stato, {"pacman", "-Sy", "--needed", "--noconfirm", "archlinux-keyring"}));

    const std::filesystem::path punto = stato.radice / "mnt";
    if (!base::utf8_valido(punto.string())) return fallito("interno");
    (void)esegui_comando(stato, {"umount", "-R", punto.string()});
    TRY(comando_preparazione(stato, {"swapoff", "-a"}));
    TRY(chiudi_cifrati(stato, piano.disco));
    TRY(comando_preparazione(stato, {"udevadm", "settle"}));

    const auto casuali = byte_casuali(16);
    if (!casuali) return fallito("casuale");
    const std::string password_root = esadecimale(*casuali);
    segreti.push_back(password_root);

    const auto hash = esegui_comando(stato, {"openssl", "passwd", "-6", "-stdin"}, password_root + "\n");
    if (!riuscito(hash)) return fallito("hash_root");
    const std::string hash_root(base::rifila(hash->stdout_));
    if (!hash_root.starts_with("$6$") || hash_root.find_first_of("\n\r") != std::string::npos) return fallito("hash_root");
    segreti.push_back(hash_root);

    std::string testo_configurazione;
    try {
        testo_configurazione = configurazione_archinstall(piano, disco, stato.repo, hardware).dump(2);
    } catch (const json::exception&) {
        return fallito("configurazione");
    }
    if (!scrivi_file_privato(stato.radice, "run/lumora/cfg.json", testo_configurazione))
        return fallito("file_configurazione");

    std::string testo_credenziali;
    try {
        testo_credenziali = credenziali_archinstall(hash_root, piano.password_cifratura).dump();
    } catch (const json::exception&) {
        return fallito("file_credenziali");
    }
    auto credenziali = crea_file_segreto(stato.radice, "creds", testo_credenziali);
    if (!credenziali) return fallito("file_credenziali");
    std::optional<FileSegreto> file_credenziali(std::move(*credenziali));

    unisci_segreti(stato, segreti);

    const std::uint64_t inizio = dimensione_registro(stato);
    // Declared after the credentials file: on a way out the watcher stops first, then the
    // file goes.
    std::optional<Osservatore> osservatore;
    osservatore.emplace(stato, avanzamento, inizio);

    const std::filesystem::path percorso_configurazione = stato.radice / "run/lumora/cfg.json";
    const std::string percorso_credenziali = file_credenziali->percorso().string();
    if (!base::utf8_valido(percorso_configurazione.string()) || !base::utf8_valido(percorso_credenziali)) return fallito("interno");

    const auto installazione = esegui_comando(stato, {"archinstall", "--config", percorso_configurazione.string(),
                                                      "--creds", percorso_credenziali, "--silent"});
    osservatore.reset();
    file_credenziali.reset();

    if (!riuscito(installazione)) {
        // A failed esito names the phase its code belongs to, and `archinstall` belongs to the
        // package phase or later: the installer's run is what that phase stands for. Its log may
        // not have reached the package step (a failure while partitioning, or a line the
        // watcher, polling once a second, had not read yet), so the phase is moved there first;
        // the move also sends the avanzamento the page shows before the failure.
        const auto indice = indice_fase(fase_corrente(avanzamento));
        if (indice <= indice_fase("partizioni")) segnala_avanzamento(avanzamento, "pacchetti", 0);
        return fallito("archinstall");
    }
    segnala_avanzamento(avanzamento, "configurazione", 0);

    if (stato.simulazione) {
        TRY(simula_sistema_installato(stato, piano.cifratura));
    } else {
        const auto montato = esegui_comando(stato, {"findmnt", "-rn", "-M", punto.string(), "-o", "TARGET"});
        if (!riuscito(montato) || base::rifila(montato->stdout_) != punto.string()) return fallito("sistema_non_montato");
    }
    // The installer may have left anything in the target: its files are read below the root
    // without following links and only when regular, so that a FIFO cannot stall the job.
    const auto leggi_bersaglio = [&stato](std::string_view relativo) {
        auto testo = leggi_byte(stato.radice, std::filesystem::path("mnt") / relativo);
        return testo ? std::move(*testo) : std::string();
    };
    if (auto esito = verifica_installazione(punto, piano.cifratura, leggi_bersaglio); !esito) return fallito(esito.error());

    segnala_avanzamento(avanzamento, "fine", 0);
    TRY(copia_registri_bersaglio(stato, avanzamento, segreti));

    avanzamento.eventi("avanzamento", carico_avanzamento("fine", 100));
    return {};
}

void lavoro_installazione(std::shared_ptr<Stato> stato, PianoInstallazione piano, Disco disco, Hardware hardware,
                          SegnalaEvento eventi) {
    // Every command of the job ends what it leaves behind before the job goes on, so that
    // nothing of this installation runs beside the next step, its `esito` or the next job.
    const AmbitoLavoro ambito;
    StatoAvanzamento avanzamento(std::chrono::steady_clock::now(), std::move(eventi));
    std::vector<std::string> segreti;
    if (piano.password_cifratura) segreti.push_back(*piano.password_cifratura);

    EsitoLavoro riuscita;
    try {
        riuscita = pipeline_installazione(*stato, piano, disco, hardware, avanzamento, segreti);
    } catch (...) {
        riuscita = fallito("interno");
    }
    // Also the secrets of a job that ended before the credentials step.
    unisci_segreti(*stato, segreti);

    {
        std::lock_guard blocco(stato->mutex_situazione);
        stato->situazione.installazione = riuscita ? StatoInstallazione::riuscita : StatoInstallazione::fallita;
    }

    json esito;
    if (riuscita) {
        esito = {{"ok", true}};
    } else {
        json coda = json::array();
        for (auto& riga : coda_registro(stato->radice, segreti_filtro(*stato, segreti))) coda.push_back(std::move(riga));
        esito = {{"coda_log", std::move(coda)},
                 {"codice", riuscita.error().codice},
                 {"fase", fase_corrente(avanzamento)},
                 {"messaggio", "errore-" + riuscita.error().codice},
                 {"ok", false}};
    }
    avanzamento.eventi("esito", esito);
}

}  // namespace lumora
