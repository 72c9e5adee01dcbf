#pragma once
// A private copy of the fixture theme below a fresh themes root, so that each test can break
// one thing without touching the others.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace prova {

namespace fs = std::filesystem;

class CartellaTemporanea {
public:
    CartellaTemporanea() {
        std::string modello = (fs::temp_directory_path() / "lumora-tema-XXXXXX").string();
        if (!::mkdtemp(modello.data())) throw std::runtime_error("mkdtemp");
        percorso_ = modello;
    }
    ~CartellaTemporanea() {
        std::error_code ec;
        fs::remove_all(percorso_, ec);
    }
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;
    const fs::path& percorso() const { return percorso_; }

private:
    fs::path percorso_;
};

inline void scrivi(const fs::path& file, std::string_view testo) {
    fs::create_directories(file.parent_path());
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(testo.data(), static_cast<std::streamsize>(testo.size()));
}

inline std::string leggi(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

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

}  // namespace prova
