#pragma once
// Test helpers: a fresh temporary directory removed with everything in it when the record is
// dropped, and whole-file writing and reading.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace prova {

namespace fs = std::filesystem;

// Created under TMPDIR (or /tmp); a test that cannot get one has nothing to run on, so it aborts.
class CartellaTemporanea {
public:
    CartellaTemporanea() {
        std::string modello = (fs::temp_directory_path() / "lumora-prova-XXXXXX").string();
        if (!::mkdtemp(modello.data())) std::abort();
        percorso_ = modello;
    }
    ~CartellaTemporanea() {
        std::error_code ec;
        fs::remove_all(percorso_, ec);
    }
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;
    const fs::path& percorso() const { return percorso_; }
    fs::path operator/(const fs::path& p) const { return percorso_ / p; }

private:
    fs::path percorso_;
};

// Replaces the file with `testo`, creating the directories above it.
inline void scrivi(const fs::path& file, std::string_view testo) {
    fs::create_directories(file.parent_path());
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(testo.data(), static_cast<std::streamsize>(testo.size()));
}

// The whole file; empty when it cannot be read.
inline std::string leggi(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace prova
