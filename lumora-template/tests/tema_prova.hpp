#pragma once
// A private copy of the fixture theme below a fresh themes root, so that each test can break
// one thing without touching the others.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "cartella_temporanea.hpp"

namespace prova {

namespace fs = std::filesystem;

// A themes root holding copies of the fixture theme under the names asked for.
class Temi {
public:
    // Copies the fixture theme to <root>/<nome>; returns its directory.
    fs::path copia(const std::string& nome) {
        const fs::path cartella = radice() / nome;
        fs::create_directories(radice());
        fs::copy(fs::path(LUMORA_TEMPLATE_FIXTURE) / "tema", cartella, fs::copy_options::recursive);
        return cartella;
    }
    fs::path radice() const { return base_.percorso() / "temi"; }
    fs::path base() const { return base_.percorso(); }

private:
    CartellaTemporanea base_;
};

// `testo` with the first `da` replaced by `a`; a fixture text that lacks `da` fails the test.
inline std::string sostituisci(std::string testo, const std::string& da, const std::string& a) {
    const auto pos = testo.find(da);
    if (pos == std::string::npos) throw std::runtime_error("testo assente: " + da);
    testo.replace(pos, da.size(), a);
    return testo;
}

}  // namespace prova
