#include "file.hpp"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/utf8.hpp"

namespace lumora {

namespace {

ErroreIO errore_sistema(const char* chiamata) { return ErroreIO::sistema(chiamata, errno); }

// Splits at slashes, dropping empty components (repeated and trailing slashes).
std::vector<std::string> componenti(const std::string& testo) {
    std::vector<std::string> parti;
    std::size_t i = 0;
    while (i <= testo.size()) {
        auto j = testo.find('/', i);
        if (j == std::string::npos) j = testo.size();
        if (j > i) parti.emplace_back(testo.substr(i, j - i));
        i = j + 1;
    }
    return parti;
}

}  // namespace

RisultatoIO<Descrittore> apri_cartella(int cartella, std::string_view nome, OpzioniCartelle opzioni) {
    if (nome.find('\0') != std::string_view::npos) return std::unexpected(ErroreIO::di("percorso_non_valido"));
    std::string n(nome);
    bool creata = false;
    const auto modo = static_cast<mode_t>(opzioni.modo);
    if (opzioni.mancante == CartellaMancante::creata) {
        if (::mkdirat(cartella, n.c_str(), modo) == 0) creata = true;
        else if (errno != EEXIST) return std::unexpected(errore_sistema("mkdirat"));
    }
    int fd = ::openat(cartella, n.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
    if (fd < 0) return std::unexpected(errore_sistema("openat"));
    Descrittore d(fd);
    // The umask narrowed the mode of mkdirat; the caller's mode is the one that counts.
    if (creata && ::fchmod(d.get(), modo) != 0) return std::unexpected(errore_sistema("fchmod"));
    return d;
}

RisultatoIO<std::pair<Descrittore, std::string>> apri_genitore(const Percorso& radice, const Percorso& relativo,
                                                               OpzioniCartelle cartelle) {
    const std::string& r = radice.native();
    const std::string& rel = relativo.native();
    if (r.empty() || r.front() != '/') return std::unexpected(ErroreIO::di("percorso_non_valido"));
    if (!rel.empty() && rel.front() == '/') return std::unexpected(ErroreIO::di("percorso_non_valido"));

    int fd = ::open("/", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
    if (fd < 0) return std::unexpected(errore_sistema("open"));
    Descrittore cartella(fd);

    for (const auto& parte : componenti(r)) {
        if (parte == ".") continue;
        if (parte == "..") return std::unexpected(ErroreIO::di("percorso_non_valido"));
        cartella = TRY(apri_cartella(cartella.get(), parte));
    }

    auto parti = componenti(rel);
    if (parti.empty()) return std::unexpected(ErroreIO::di("percorso_vuoto"));
    // A leading "." is refused before anything is opened; a later one adds nothing.
    if (parti.front() == ".") return std::unexpected(ErroreIO::di("percorso_non_valido"));
    std::erase(parti, std::string("."));
    // One component at a time, so that a bad name is met only after the directories before it
    // (which a missing one makes fail first, and which stay when they were created).
    for (std::size_t i = 0; i < parti.size(); ++i) {
        if (parti[i] == "..") return std::unexpected(ErroreIO::di("percorso_non_valido"));
        if (i + 1 < parti.size()) cartella = TRY(apri_cartella(cartella.get(), parti[i], cartelle));
    }
    if (parti.back().find('\0') != std::string::npos) return std::unexpected(ErroreIO::di("percorso_non_valido"));
    return std::pair<Descrittore, std::string>{std::move(cartella), parti.back()};
}

RisultatoIO<Descrittore> apri_file(const Percorso& radice, const Percorso& relativo) {
    auto [cartella, nome] = TRY(apri_genitore(radice, relativo));
    // Non-blocking, so that a FIFO or a device at the name cannot stall the open.
    auto file = TRY(base::apri_senza_link(nome, cartella.get()));
    TRY(base::verifica_regolare(file.get()));
    return file;
}

RisultatoIO<std::string> leggi_file(const Percorso& radice, const Percorso& relativo) {
    auto testo = TRY(leggi_byte(radice, relativo));
    if (!base::utf8_valido(testo)) return std::unexpected(testo_non_utf8());
    return testo;
}

RisultatoIO<std::string> leggi_byte(const Percorso& radice, const Percorso& relativo) {
    auto file = TRY(apri_file(radice, relativo));
    return base::leggi_tutto(file.get());
}

namespace {

// Steps of a write once the directory is open: the name opened without following links, checked,
// given its mode, truncated, written and synced; a name this call created goes again on failure.
RisultatoIO<void> scrivi_in_cartella(int cartella, const std::string& nome, std::string_view dati,
                                     FileEsistente esistente, unsigned modo_file) {
    const bool esclusivo = esistente == FileEsistente::errore;
    int flag = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (esclusivo ? O_EXCL : 0);
    int fd = ::openat(cartella, nome.c_str(), flag, 0600);
    if (fd < 0) return std::unexpected(errore_sistema("openat"));
    Descrittore file(fd);

    auto scrivi = [&]() -> RisultatoIO<void> {
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) return std::unexpected(errore_sistema("fstat"));
        // A second hard link could be a file elsewhere that we were tricked into rewriting.
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return std::unexpected(ErroreIO::di("file_non_sicuro"));
        if (::fchmod(file.get(), static_cast<mode_t>(modo_file)) != 0) return std::unexpected(errore_sistema("fchmod"));
        if (::ftruncate(file.get(), 0) != 0) return std::unexpected(errore_sistema("ftruncate"));
        TRY(base::scrivi_tutto(file.get(), dati));
        if (::fsync(file.get()) != 0) return std::unexpected(errore_sistema("fsync"));
        return {};
    };
    auto esito = scrivi();
    // Only a file this call created is ours to take back.
    if (!esito && esclusivo) ::unlinkat(cartella, nome.c_str(), 0);
    return esito;
}

}  // namespace

RisultatoIO<void> scrivi_file(const Percorso& radice, const Percorso& relativo, std::string_view dati,
                              OpzioniScrittura opzioni) {
    auto [cartella, nome] = TRY(apri_genitore(
        radice, relativo, {.mancante = CartellaMancante::creata, .modo = opzioni.modo_cartelle}));
    return scrivi_in_cartella(cartella.get(), nome, dati, opzioni.esistente, opzioni.modo_file);
}

RisultatoIO<void> scrivi_file_privato(const Percorso& radice, const Percorso& relativo, std::string_view dati) {
    return scrivi_file(radice, relativo, dati, {.modo_file = 0600, .modo_cartelle = 0700});
}

RisultatoIO<void> rimuovi_file(const Percorso& radice, const Percorso& relativo) {
    auto genitore = apri_genitore(radice, relativo);
    if (!genitore) {
        if (genitore.error().numero == ENOENT) return {};
        return std::unexpected(genitore.error());
    }
    auto& [cartella, nome] = *genitore;
    // A link at the name is refused like everywhere else here, not silently dropped.
    struct stat st {};
    if (::fstatat(cartella.get(), nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return std::unexpected(ErroreIO::sistema("unlinkat", ELOOP));
    if (::unlinkat(cartella.get(), nome.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected(errore_sistema("unlinkat"));
    return {};
}

namespace {

constexpr std::string_view cartella_segreti = "run/lumora";

// Taken to create a secret file, to drop one and by the service's orderly end, which closes it
// for good.
struct Segreti {
    std::mutex mutex;
    bool chiusi = false;
    std::vector<FileSegreto::Vivo*> vivi;  // every FileSegreto whose file is still ours to remove
};

Segreti& segreti() {
    static Segreti* const s = new Segreti;  // never destroyed: other threads may outlive main
    return *s;
}

// A name that crea_file_segreto gives: "creds" or "wifi", a hyphen and 16 lowercase hex digits.
bool nome_segreto(std::string_view nome) {
    for (std::string_view prefisso : {"creds-", "wifi-"}) {
        if (!nome.starts_with(prefisso)) continue;
        const std::string_view cifre = nome.substr(prefisso.size());
        if (cifre.size() != 16) return false;
        for (char c : cifre)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        return true;
    }
    return false;
}

}  // namespace

struct FileSegreto::Vivo {
    Descrittore cartella;  // run/lumora as it was when the file was made there
    std::string nome;
};

FileSegreto::FileSegreto(Percorso percorso, Percorso radice, Percorso relativo, std::unique_ptr<Vivo> vivo) noexcept
    : percorso_(std::move(percorso)), radice_(std::move(radice)), relativo_(std::move(relativo)),
      vivo_(std::move(vivo)) {}

FileSegreto::FileSegreto(FileSegreto&& altro) noexcept
    : percorso_(std::move(altro.percorso_)), radice_(std::move(altro.radice_)),
      relativo_(std::move(altro.relativo_)), vivo_(std::move(altro.vivo_)) {}

FileSegreto::~FileSegreto() {
    if (!vivo_) return;
    // Under the directory held since the creation: nothing to open, so nothing that can fail
    // for want of a descriptor. A file already gone is nothing to report.
    std::lock_guard blocco(segreti().mutex);
    ::unlinkat(vivo_->cartella.get(), vivo_->nome.c_str(), 0);
    std::erase(segreti().vivi, vivo_.get());
}

RisultatoIO<FileSegreto> crea_file_segreto(const Percorso& radice, std::string_view prefisso, std::string_view dati) {
    const auto byte = byte_casuali(8);
    if (!byte) return std::unexpected(ErroreIO::sistema("read", EIO));
    std::string nome(prefisso);
    nome += '-';
    aggiungi_esadecimale(*byte, nome);
    Percorso relativo = Percorso(cartella_segreti) / nome;
    Percorso percorso = radice / relativo;
    Percorso copia_radice = radice;
    std::lock_guard blocco(segreti().mutex);
    if (segreti().chiusi) return std::unexpected(ErroreIO::di("servizio_in_chiusura"));
    // Room for the record first: once the file exists, nothing may fail before it is listed.
    segreti().vivi.reserve(segreti().vivi.size() + 1);
    auto [cartella, ultimo] = TRY(apri_genitore(radice, relativo, {.mancante = CartellaMancante::creata, .modo = 0700}));
    auto vivo = std::make_unique<FileSegreto::Vivo>(FileSegreto::Vivo{std::move(cartella), std::move(ultimo)});
    TRY(scrivi_in_cartella(vivo->cartella.get(), vivo->nome, dati, FileEsistente::errore, 0600));
    segreti().vivi.push_back(vivo.get());
    return FileSegreto(std::move(percorso), std::move(copia_radice), std::move(relativo), std::move(vivo));
}

void rimuovi_segreti_rimasti(const Percorso& radice) {
    auto genitore = apri_genitore(radice, Percorso(cartella_segreti) / "x");
    if (!genitore) return;
    const int cartella = genitore->first.get();
    const int copia = ::fcntl(cartella, F_DUPFD_CLOEXEC, 3);
    if (copia < 0) return;
    DIR* elenco = ::fdopendir(copia);
    if (!elenco) {
        ::close(copia);
        return;
    }
    std::vector<std::string> nomi;
    while (const dirent* voce = ::readdir(elenco))
        if (nome_segreto(voce->d_name)) nomi.emplace_back(voce->d_name);
    ::closedir(elenco);
    // A directory of such a name is none of ours and stays (unlinkat refuses it); a link goes
    // as a name, its target untouched.
    for (const auto& n : nomi) ::unlinkat(cartella, n.c_str(), 0);
}

void chiudi_segreti(const Percorso& radice) {
    std::lock_guard blocco(segreti().mutex);
    segreti().chiusi = true;
    // The files still in use go through the directories their records hold, which works with a
    // full descriptor table; the walk below, which needs descriptors, only looks for leftovers.
    for (const FileSegreto::Vivo* vivo : segreti().vivi) ::unlinkat(vivo->cartella.get(), vivo->nome.c_str(), 0);
    rimuovi_segreti_rimasti(radice);
}

std::optional<std::string> byte_casuali(std::size_t n) {
    Descrittore fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string byte(n, '\0');
    std::size_t letti = 0;
    while (letti < n) {
        const ssize_t r = ::read(fd.get(), byte.data() + letti, n - letti);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        letti += static_cast<std::size_t>(r);
    }
    return byte;
}

std::string esadecimale(std::string_view byte) {
    std::string testo;
    aggiungi_esadecimale(byte, testo);
    return testo;
}

void aggiungi_esadecimale(std::string_view byte, std::string& testo) {
    static constexpr char cifre[] = "0123456789abcdef";
    testo.reserve(testo.size() + byte.size() * 2);
    for (unsigned char b : byte) {
        testo += cifre[b >> 4];
        testo += cifre[b & 0xF];
    }
}

}  // namespace lumora
