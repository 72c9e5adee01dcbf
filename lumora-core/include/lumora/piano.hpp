#pragma once
// The records that the service exchanges with the page as JSON: the installation plan, the
// first-boot account and preferences, candidate disks, readiness checks, password levels.
// Readers and writers are declared in lumora/piano_json.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

enum class Profilo { base, desktop };
enum class Desktop { dms, noctalia };
enum class Tema { scuro, chiaro };
enum class Esito { ok, avviso, blocca };
enum class Livello { debole, media, robusta };

struct PianoInstallazione {
    std::string lingua;
    std::string tastiera;
    std::string fuso;
    std::string disco;
    std::string hostname;
    bool cifratura = false;
    std::optional<std::string> password_cifratura;
    Profilo profilo = Profilo::desktop;
    bool blocco_spegnimento = false;
    bool operator==(const PianoInstallazione&) const = default;
};

struct Account {
    std::string nome_completo;
    std::string nome_utente;
    std::string password;
    bool accesso_automatico = false;
    bool operator==(const Account&) const = default;
};

struct Preferenze {
    Desktop desktop = Desktop::dms;
    Tema tema = Tema::scuro;
    bool meteo = false;
    bool posizione_automatica = false;
    bool rilevamento_portali = false;
    bool controllo_aggiornamenti = false;
    bool blocco_spegnimento = false;
    bool operator==(const Preferenze&) const = default;
};

struct Disco {
    std::string percorso;
    std::string nome;
    std::optional<std::string> modello;
    std::uint64_t dimensione = 0;
    std::optional<std::string> trasporto;
    bool contiene_dati = false;
    bool contiene_windows = false;
    bool operator==(const Disco&) const = default;
};

struct Controllo {
    std::string id;
    Esito esito = Esito::ok;
    bool operator==(const Controllo&) const = default;
};

}  // namespace lumora
