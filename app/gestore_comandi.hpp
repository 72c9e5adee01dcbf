#pragma once
// The four page commands: `tema`, `testi`, `traduci` and `chiama`.

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/risultato.hpp"
#include "errore_comando.hpp"
#include "lumora/modalita.hpp"
#include "lumora/template/tema_caricato.hpp"
#include "lumora/template/traduzioni.hpp"
#include "stato_app.hpp"
#include "webshell/webshell.hpp"

namespace lumora::app {

// The commands the page may use, beside the shell's own subscription command.
inline constexpr std::string_view comandi_pagina[] = {"chiama", "tema", "testi", "traduci"};

// The answer of `tema` (InfoTema), keys in the order nome, flusso, pagine, lingua_predefinita,
// lingue.
nlohmann::ordered_json info_tema(const tema::TemaCaricato& tema, Modalita modalita);

base::Risultato<std::map<std::string, std::string>, ErroreComando> carica_testi(const tema::TraduzioniTema& traduzioni,
                                                                                const std::string& lingua);
base::Risultato<std::string, ErroreComando> traduci_testo(const tema::TraduzioniTema& traduzioni,
                                                          const std::string& lingua, const std::string& chiave,
                                                          const std::map<std::string, std::string>& argomenti);

// Whether the service method is permitted in the mode; the service's own table.
bool metodo_ammesso(Modalita modalita, std::string_view metodo);

// The shell's dispatcher: false for a name that is none of the four commands.
bool gestore_comandi(const webshell::Invocazione& invocazione, webshell::Applicazione& app,
                     const webshell::Risponditore& risposta);

}  // namespace lumora::app
