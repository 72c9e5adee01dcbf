#pragma once
// The wizard's shell settings and wiring, shared by the program and its tests.

#include <filesystem>
#include <string>

#include "lumora/modalita.hpp"
#include "lumora/template/tema_caricato.hpp"
#include "webshell/webshell.hpp"

namespace lumora::app {

inline constexpr const char* nome_prodotto = "Lumora Installer";
inline constexpr const char* versione = LUMORA_VERSIONE;  // from the build's project version
inline constexpr const char* identificativo = "org.lumora.Installer";
inline constexpr const char* evento_servizio = "lumora-evento";

// The page's security policy, sent with every front-end document.
extern const char* const politica_contenuti;

// The shell's configuration for a front end embedded under `radice_risorse`.
webshell::Configurazione configurazione_shell(std::string radice_risorse);

// The default window icon: 512 x 512 RGBA.
webshell::Icona icona_predefinita();

// Registers the `lumora` scheme (with its own copy of the theme) and the page commands.
void registra_app(webshell::Shell& shell, tema::TemaCaricato tema);

// The setup step: starts the service client, hands the shell StatoApp, opens `principale`.
base::Risultato<void, webshell::ErroreShell> prepara_app(webshell::Applicazione& app, const std::filesystem::path& socket,
                                             tema::TemaCaricato tema, Modalita modalita);

}  // namespace lumora::app
