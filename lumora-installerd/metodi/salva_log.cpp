#include "installazione/registro.hpp"

#include "esecutore.hpp"
#include "file.hpp"
#include "installazione/macchina.hpp"
#include "metodi.hpp"
#include "base/utf8.hpp"
#include "lumora/dischi.hpp"

namespace lumora::metodi {

namespace {

bool riuscito(const Risultato<Uscita>& uscita) { return uscita && uscita->codice_uscita == 0; }

}  // namespace

Risultato<Json> salva_log(Stato& stato) {
    const auto elenco = TRY(leggi_lsblk(stato));
    if (!elenco) return std::unexpected(ErroreMetodo::interno());
    // Outside a live medium (and in simulation) there is nothing to leave out.
    const std::optional<std::string> avvio = TRY(disco_avvio(stato, elenco));

    std::optional<std::string> partizione;
    for (const auto& nodo : elenco->blockdevices)
        if ((partizione = supporto_candidato(nodo, avvio))) break;
    if (!partizione) return std::unexpected(ErroreMetodo::di("parametri", "nessun_supporto"));

    // The mount point is made through the no-follow file functions, so that no link planted
    // below the root can redirect the mount.
    const std::filesystem::path cartella{cartella_supporto};
    if (!scrivi_file_privato(stato.radice, cartella / ".prepara", "") ||
        !rimuovi_file(stato.radice, cartella / ".prepara"))
        return std::unexpected(ErroreMetodo::interno());
    const std::string punto = (stato.radice / cartella).string();
    if (!base::utf8_valido(punto)) return std::unexpected(ErroreMetodo::interno());

    if (!riuscito(esegui_comando(stato, {"mount", "-o", "nosuid,nodev,noexec", *partizione, punto})))
        return std::unexpected(ErroreMetodo::interno());
    auto copia = copia_registri(stato, punto);
    // A medium left mounted could be pulled out with the copies half written: report that
    // whatever the copies gave.
    if (!riuscito(esegui_comando(stato, {"umount", punto}))) return std::unexpected(ErroreMetodo::interno());
    return copia;
}

}  // namespace lumora::metodi
