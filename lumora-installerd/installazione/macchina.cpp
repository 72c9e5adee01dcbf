#include "installazione/macchina.hpp"

#include <utility>

#include "lumora/disco_avvio.hpp"

namespace lumora {

const std::vector<std::string> argomenti_lsblk = {
    "lsblk", "-J", "-b", "-o", "NAME,PATH,SIZE,TYPE,TRAN,RM,RO,MODEL,FSTYPE,PARTTYPENAME,UUID"};

Risultato<Lettura<Elenco>> leggi_lsblk(const Stato& stato) {
    return elenco_da_lsblk(TRY(esegui_comando_ok(stato, argomenti_lsblk)));
}

Risultato<std::optional<std::string>> disco_avvio(const Stato& stato, const Lettura<Elenco>& lsblk) {
    // The live medium's mount point on the host itself, never below radice_reale.
    auto findmnt = [&stato]() -> Risultato<Montaggio> {
        auto uscita = TRY(esegui_comando(stato, {"findmnt", "-no", "SOURCE", "/run/archiso/bootmnt"}));
        return Montaggio{uscita.codice_uscita, std::move(uscita.stdout_)};
    };
    return disco_avvio(stato.radice_reale, stato.modalita,
                       stato.simulazione ? Esecuzione::simulata : Esecuzione::reale, lsblk, findmnt);
}

Risultato<Macchina> ispeziona_macchina(const Stato& stato) {
    const auto elenco = TRY(leggi_lsblk(stato));
    const auto avvio = TRY(disco_avvio(stato, elenco));
    // The reader's message is for diagnosis only; the method answers with its own code.
    if (!elenco) return std::unexpected(ErroreMetodo::interno());

    Macchina macchina;
    macchina.dischi = dischi_da_elenco(*elenco, avvio);
    macchina.hardware = sonda_hardware(stato.radice_reale);
    macchina.controlli = valuta_controlli(macchina.hardware, macchina.dischi);
    return macchina;
}

}  // namespace lumora
