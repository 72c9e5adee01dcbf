#pragma once
// Turns a theme directory into a TemaCaricato or refuses it: manifest and sequences, stylesheet,
// every translation file and every page file with its attribute vocabulary. Content that the page
// runtime removes anyway only gives warnings.

#include <filesystem>
#include <string_view>

#include "lumora/template/errore_tema.hpp"
#include "lumora/template/tema_caricato.hpp"

namespace lumora::tema {

RisultatoTema<TemaCaricato> valida_tema(const std::filesystem::path& cartella);

// Whether `nome` is a known page of either flow (`errore` is not).
bool pagina_conosciuta(std::string_view nome);

}  // namespace lumora::tema
