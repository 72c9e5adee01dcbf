/*
 * Builds a fixed set of sample passwords in many styles and asks an external Python zxcvbn process
 * to score them, so that tests can compare results with it. `Caso` is the only source of
 * randomness; `corpus` runs one generator through every group in turn, using the word lists and
 * helpers (`l33t`, `casuale`, `anno`, `due_cifre`) to build each password. `chiedi_al_riferimento`
 * writes the passwords to a temporary file as hex, runs a short Python script over it through
 * `popen`, and reads back one score and guess count per line. It returns nothing at all unless
 * every password got an answer and the process exited with status zero.
 */
#pragma once
// Passwords that people installing a desktop would type, of many kinds, made deterministically
// from a fixed seed; and the reference implementation's answers for them, asked at run time of
// Debian's python3-zxcvbn (the Python port of the reference), never written down here.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace zxcvbn::prova {

// `gruppo` names the kind the password was made as (for example "date"); the test prints it beside
// any mismatch.
struct Password {
    std::string gruppo;
    std::string testo;   // UTF-8
};

// A small generator with the same sequence everywhere (the standard distributions differ
// between libraries).
class Caso {
public:
    // The seed is the whole state, so two generators with the same seed give the same draws.
    explicit Caso(std::uint64_t seme) : stato_(seme) {}
    std::uint64_t operator()() {
        // Each draw adds a fixed increment to the state and then scrambles a copy with xor-shifts
        // and multiplications; the state itself only ever advances by the increment.
        stato_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = stato_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The remainder of one draw, so always in [0, n).
    std::size_t sotto(std::size_t n) { return static_cast<std::size_t>((*this)() % n); }
    // The lowest bit of one draw.
    bool moneta() { return (*this)() & 1; }
    template <typename T>
    const T& scegli(const std::vector<T>& v) { return v[sotto(v.size())]; }

private:
    std::uint64_t stato_;
};

// Entries are picked by index, so reordering or editing any list changes every password drawn
// after it.
inline const std::vector<std::string> parole_italiane{
    "casa", "gatto", "amore", "sole", "mare", "cane", "ciao", "pizza", "roma", "milano", "napoli", "torino",
    "calcio", "juventus", "forza", "bella", "tesoro", "principessa", "famiglia", "estate", "inverno", "fragola",
    "cioccolato", "giardino", "montagna", "stella", "luna", "fiore", "ragazzo", "amico", "vita", "sogno", "cuore",
    "musica", "scuola", "lavoro", "finestra", "bicicletta", "farfalla", "tramonto", "girasole", "arcobaleno",
    "mondo", "ombrello", "pane", "vino", "formaggio", "nonna", "topolino", "coniglio"};
// Accented words are multi-byte UTF-8, and some are capitalised ("Città", "CAFFÈ").
inline const std::vector<std::string> parole_accentate{
    "città", "caffè", "perché", "università", "libertà", "felicità", "però", "già", "più", "così", "virtù", "tè",
    "papà", "perciò", "poiché", "ventitré", "lunedì", "martedì", "venerdì", "gioventù", "qualità", "verità", "età",
    "bontà", "novità", "cioè", "giù", "può", "metà", "sarà", "tiramisù", "Niccolò", "Forlì", "Cantù", "Sciré",
    "àncora", "pèsca", "élite", "Città", "CAFFÈ"};
inline const std::vector<std::string> nomi{
    "mario", "giulia", "luca", "francesca", "marco", "chiara", "giuseppe", "anna", "alessandro", "sara", "andrea",
    "paolo", "laura", "matteo", "elena", "davide", "martina", "simone", "federica", "lorenzo", "Pelè", "Niccolò",
    "Mattia", "Gabriele", "Tommaso", "Beatrice", "Aurora", "Ginevra", "Noemi", "Ilaria"};
inline const std::vector<std::string> inglesi{
    "correct", "horse", "battery", "staple", "dragon", "monkey", "shadow", "master", "sunshine", "princess",
    "football", "welcome", "letmein", "freedom", "whatever", "summer", "winter", "silver", "orange", "purple"};
inline const std::vector<std::string> righe_tastiera{
    "1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm", "!@#$%^&*()", "QWERTYUIOP", "1qaz2wsx3edc", "zaq12wsx",
    "qazwsxedc", "poiuytrewq", "mnbvcxz", "7894561230", "147258369", "asdfjkl;", "[];'./", "wasd", "1q2w3e4r5t"};
inline const std::vector<std::string> emoji{
    "😀", "😂", "❤️", "👍", "🔥", "🎉", "🐱", "🌹", "⭐", "🍕", "⚽", "🇮🇹", "😎", "🙈", "💙", "🦄", "☀️", "🍀"};

// Only an ASCII first byte is changed: "mario" gives "Mario", but "àncora" is returned as it is.
inline std::string maiuscola_iniziale(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Bytes of multi-byte characters are above 'z' as well as below 'a' when char is signed, so
// "caffè" gives "CAFFè".
inline std::string maiuscole(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string l33t(const std::string& s, Caso& caso) {
    std::string fuori;
    for (char c : s) {
        const char* sostituti = c == 'a' ? "4@" : c == 'e' ? "3" : c == 'i' ? "1!" : c == 'o' ? "0" : c == 's' ? "5$"
                              : c == 't' ? "7+" : c == 'l' ? "1|" : c == 'g' ? "9" : c == 'b' ? "8" : nullptr;
        // Only letters with substitutes consume draws: two in three of them are replaced, by one
        // of their substitutes chosen uniformly, e.g. "sole" may give "$0l3".
        if (sostituti != nullptr && caso.sotto(3) != 0) fuori += sostituti[caso.sotto(std::string_view(sostituti).size())];
        else fuori += c;
    }
    return fuori;
}

// `lunghezza` counts characters, not bytes; each accented letter adds two bytes.
inline std::string casuale(Caso& caso, std::size_t lunghezza, bool accenti) {
    static const std::string ascii =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ";
    static const std::vector<std::string> accentate{"à", "è", "é", "ì", "ò", "ù", "À", "È"};
    std::string fuori;
    for (std::size_t i = 0; i < lunghezza; ++i) {
        // With `accenti`, about one character in four is an accented letter; the rest are drawn
        // from printable ASCII, space included.
        if (accenti && caso.sotto(4) == 0) fuori += caso.scegli(accentate);
        else fuori += ascii[caso.sotto(ascii.size())];
    }
    return fuori;
}

inline std::string anno(Caso& caso) {
    // A year from 1950 to 2025; one time in three only its last two digits, e.g. 2005 becomes 105
    // and then "05".
    const auto a = 1950 + caso.sotto(76);
    return caso.sotto(3) == 0 ? std::to_string(a % 100 + 100).substr(1) : std::to_string(a);
}

// Zero-padded to two digits: 7 gives "107" and then "07".
inline std::string due_cifre(std::size_t n) { return std::to_string(n + 100).substr(1); }

// `per_gruppo` passwords of each kind; the same ones on every run for the same arguments.
inline std::vector<Password> corpus(std::size_t per_gruppo, std::uint64_t seme = 2016) {
    // All groups share this generator, in this order, so changing a group or `per_gruppo` changes
    // every password of the groups after it.
    Caso caso(seme);
    std::vector<Password> fuori;
    auto aggiungi = [&](const char* gruppo, auto genera) {
        for (std::size_t k = 0; k < per_gruppo; ++k) fuori.push_back({gruppo, genera()});
    };
    // The empty separator joins the parts directly.
    const std::vector<std::string> separatori{"", " ", "-", ".", "_"};
    aggiungi("parole italiane", [&] {
        std::string p = caso.scegli(parole_italiane);
        switch (caso.sotto(5)) {
            case 0: return p;
            case 1: return maiuscola_iniziale(p);
            case 2: return p + std::to_string(caso.sotto(100));
            case 3: return p + caso.scegli(parole_italiane);
            default: return maiuscola_iniziale(p) + "!";
        }
    });
    aggiungi("parole accentate", [&] {
        std::string p = caso.scegli(parole_accentate);
        switch (caso.sotto(4)) {
            case 0: return p;
            case 1: return p + std::to_string(caso.sotto(1000));
            case 2: return caso.scegli(parole_italiane) + p;
            default: return p + caso.scegli(parole_accentate);
        }
    });
    aggiungi("nomi e anni", [&] {
        std::string n = caso.scegli(nomi);
        if (caso.moneta()) n = maiuscola_iniziale(n);
        return n + (caso.sotto(4) == 0 ? "." : "") + anno(caso);
    });
    aggiungi("date", [&] {
        // Days stop at 28 so every day and month pair is a real date.
        const auto g = 1 + caso.sotto(28), m = 1 + caso.sotto(12);
        const std::string s = caso.scegli(separatori);
        const std::string a = anno(caso);
        switch (caso.sotto(4)) {
            case 0: return due_cifre(g) + s + due_cifre(m) + s + a;
            case 1: return std::to_string(g) + s + std::to_string(m) + s + a;
            case 2: return a + s + due_cifre(m) + s + due_cifre(g);
            // A name followed by day, month and year with no separator, e.g. "anna0503" + "1991".
            default: return caso.scegli(nomi) + due_cifre(g) + due_cifre(m) + a;
        }
    });
    aggiungi("tastiera", [&] {
        const std::string& riga = caso.scegli(righe_tastiera);
        // The start lies in the first half of the row, and the length runs from 3 up to the rest
        // of the row: for a row of 10 starting at 4, `sotto(4)` gives 3 to 6 characters, ending at
        // most at the last one.
        const auto inizio = caso.sotto(riga.size() / 2);
        std::string p = riga.substr(inizio, 3 + caso.sotto(riga.size() - inizio - 2));
        if (caso.sotto(3) == 0) p += caso.scegli(righe_tastiera).substr(0, 4);
        if (caso.sotto(4) == 0) p = maiuscola_iniziale(p);
        return p;
    });
    aggiungi("ripetizioni", [&] {
        // The repeated unit is either 1 to 3 random ASCII characters or an Italian word, repeated
        // 2 to 6 times below.
        std::string unita = caso.moneta() ? casuale(caso, 1 + caso.sotto(3), false) : caso.scegli(parole_italiane);
        std::string p;
        for (std::size_t k = 0, volte = 2 + caso.sotto(5); k < volte; ++k) p += unita;
        return caso.sotto(3) == 0 ? p + std::to_string(caso.sotto(100)) : p;
    });
    aggiungi("sequenze", [&] {
        static const std::vector<std::u32string> alfabeti{U"abcdefghijklmnopqrstuvwxyz", U"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                          U"0123456789", U"αβγδεζηθικλμν", U"абвгдежзийкл"};
        const auto& alfabeto = alfabeti[caso.sotto(alfabeti.size())];
        const auto passo = 1 + caso.sotto(3);
        const auto lunghezza = 3 + caso.sotto(6);
        std::u32string p;
        // The walk stops at the alphabet's end, so the sequence can be shorter than `lunghezza`:
        // from 'y' with step 2 it is just "y".
        for (std::size_t k = 0, i = caso.sotto(alfabeto.size()); k < lunghezza && i < alfabeto.size(); ++k, i += passo)
            p.push_back(alfabeto[i]);
        if (caso.moneta()) p = std::u32string(p.rbegin(), p.rend());
        std::string utf8;
        for (char32_t c : p) {
            if (c < 0x80) utf8 += static_cast<char>(c);
            else {
                // Every code point here is below U+0800, so it takes two UTF-8 bytes: α (U+03B1)
                // gives 0xC0|0x0E = 0xCE, then 0x80|0x31 = 0xB1.
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return caso.moneta() ? caso.scegli(parole_italiane) + utf8 : utf8;
    });
    aggiungi("l33t", [&] {
        const auto& base = caso.moneta() ? caso.scegli(parole_italiane) : caso.scegli(inglesi);
        std::string p = l33t(base, caso);
        if (caso.sotto(3) == 0) p = maiuscola_iniziale(p);
        return caso.moneta() ? p + std::to_string(caso.sotto(100)) : p;
    });
    aggiungi("brevi casuali", [&] { return casuale(caso, 4 + caso.sotto(5), caso.moneta()); });
    aggiungi("lunghe casuali", [&] { return casuale(caso, 12 + caso.sotto(29), caso.sotto(3) == 0); });
    aggiungi("frasi", [&] {
        std::string p;
        const std::string s = caso.scegli(separatori);
        for (std::size_t k = 0, parole = 2 + caso.sotto(4); k < parole; ++k) {
            if (k) p += s;
            // An English word one time in three; otherwise an accented word one time in four, so
            // one in six overall; an Italian word the remaining half.
            const auto& lista = caso.sotto(3) == 0 ? inglesi : caso.sotto(4) == 0 ? parole_accentate : parole_italiane;
            p += caso.scegli(lista);
        }
        // Upper-casing touches only ASCII letters, so accented letters keep their case.
        return caso.sotto(4) == 0 ? maiuscole(p) : p;
    });
    aggiungi("emoji", [&] {
        std::string p;
        switch (caso.sotto(4)) {
            case 0:
                for (std::size_t k = 0, n = 1 + caso.sotto(6); k < n; ++k) p += caso.scegli(emoji);
                return p;
            case 1: return caso.scegli(parole_italiane) + caso.scegli(emoji) + (caso.moneta() ? caso.scegli(emoji) : "");
            case 2: {
                const std::string e = caso.scegli(emoji);
                for (std::size_t k = 0, n = 2 + caso.sotto(5); k < n; ++k) p += e;
                return p;
            }
            default: return caso.scegli(emoji) + casuale(caso, 2 + caso.sotto(5), false) + caso.scegli(emoji);
        }
    });
    return fuori;
}

// An answer from the reference: its score and its guesses.
struct Risposta {
    int punteggio = -1;
    double tentativi = 0;
};

// The reference's answers for `passwords`, in order; nothing when it cannot be asked. The
// passwords go to the reference as hexadecimal UTF-8, one to a line, so that no character
// needs quoting; the reference is given `secondi` to answer them all.
inline std::optional<std::vector<Risposta>> chiedi_al_riferimento(const std::vector<std::string>& passwords,
                                                                  const std::string& python = "/usr/bin/python3",
                                                                  int secondi = 120) {
    // `mkstemp` creates a file with a unique name; it is closed at once and reopened by name for
    // writing.
    char modello[] = "/tmp/zxcvbn-riferimento-XXXXXX";
    const int fd = mkstemp(modello);
    if (fd < 0) return std::nullopt;
    close(fd);
    const std::string file = modello;
    {
        std::ofstream f(file);
        for (const auto& p : passwords) {
            static const char cifre[] = "0123456789abcdef";
            // Each byte becomes two hex digits, high half first: 'à' (0xC3 0xA0) is written
            // "c3a0".
            for (unsigned char c : p) f << cifre[c >> 4] << cifre[c & 15];
            f << '\n';
        }
    }
    // The last element of the split is the empty piece after the final newline, so dropping it
    // leaves one line per password; `repr` of the float keeps all its digits.
    const std::string script =
        "import sys, zxcvbn\n"
        "for riga in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "    r = zxcvbn.zxcvbn(bytes.fromhex(riga).decode('utf-8'))\n"
        "    print(r['score'], repr(float(r['guesses'])))\n";
    // `timeout` kills the reference after `secondi` seconds; it then exits nonzero and its answers
    // are discarded below.
    const std::string comando = "timeout " + std::to_string(secondi) + " " + python + " -c \"" + script + "\" " + file;
    FILE* uscita = popen(comando.c_str(), "r");
    std::vector<Risposta> risposte;
    if (uscita != nullptr) {
        char riga[256];
        while (std::fgets(riga, sizeof riga, uscita) != nullptr) {
            std::istringstream s(riga);
            Risposta r;
            s >> r.punteggio >> r.tentativi;
            risposte.push_back(r);
        }
        // Any nonzero exit status discards every answer, even those already read.
        if (pclose(uscita) != 0) risposte.clear();
    }
    std::filesystem::remove(file);
    // A count that differs from the passwords' gives nothing, so answers are never matched to the
    // wrong passwords.
    if (risposte.size() != passwords.size()) return std::nullopt;
    return risposte;
}

}  // namespace zxcvbn::prova
