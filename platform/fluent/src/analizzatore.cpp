// A recursive-descent parser of FTL. Inside this file a syntax error is thrown as a small
// record and caught where the entry began; it never leaves analizza_risorsa.

#include "fluent/analizzatore.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace fluent {
namespace {

// Nesting deeper than this many levels is refused, so that a hostile file cannot exhaust the
// stack of the parser or of the resolver. A level is a placeable or the argument list of a call:
// `{ { $x } }` and `{ F($x) }` are both two levels deep.
constexpr int PROFONDITA_MASSIMA = 64;

// Turns FTL source text into a Risorsa of messages, terms, comments and junk by recursive descent,
// moving a byte cursor p_ over a string_view that must outlive the parser. analizza loops over
// entries. Each reader advances p_, and on any syntax problem it throws a Fallimento holding a
// byte offset and an error code. analizza catches it, turns the offset into a line and column with
// posiziona, and moves on with salta_spazzatura to a line that can start an entry. A nesting
// counter shared by leggi_placeable and leggi_argomenti, through the Livello guard, bounds
// recursion. Patterns are first gathered as raw pieces and dedented only once fully read, since
// the common indent is known only at the end.
struct Fallimento {
    std::size_t posizione;
    const char* tipo;
};

// ASCII only: a non-ASCII letter can never start an identifier or an entry.
bool lettera(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool cifra(char c) { return c >= '0' && c <= '9'; }
// Identifiers must start with a letter (checked in leggi_identificatore); after that, digits, '_'
// and '-' may follow.
bool carattere_id(char c) { return lettera(c) || cifra(c) || c == '_' || c == '-'; }

// Functions are named in capitals only (NUMBER, DATETIME); any other identifier followed by an
// argument list is not an expression at all.
bool nome_funzione(std::string_view id) {
    // For example "NUMBER" and "DATE_TIME2" pass, "Number" fails on its second character and "_X"
    // fails on its first.
    if (id.empty() || !(id[0] >= 'A' && id[0] <= 'Z')) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || cifra(c) || c == '_' || c == '-')) return false;
    return true;
}

// Writes cp as 1 to 4 UTF-8 bytes. For example 0xE9 takes the two-byte branch: 0xC0|(0xE9>>6) =
// 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void aggiungi_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // The only caller caps cp at 0x10FFFF, so the lead byte stays between 0xF0 and 0xF4.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One piece of a pattern before the common indent is known.
struct Grezzo {
    // testo is a literal run on one line, rientro is a group of line ends plus the indent after
    // them, and placeable is a parsed brace expression.
    enum class Tipo { testo, rientro, placeable } tipo;
    std::string testo;              // testo
    std::size_t righe = 0;          // rientro: line ends crossed
    std::size_t spazi = 0;          // rientro: indent of the new line
    std::optional<Placeable> placeable;
};

class Analizzatore {
public:
    explicit Analizzatore(std::string_view s) : s_(s) {}

    Risorsa analizza() {
        Risorsa risorsa;
        // The comment is held back so that a message or term directly below it can claim it. A
        // blank line, another comment, junk or the end of the text releases it as a standalone
        // entry instead.
        std::optional<Commento> in_attesa;   // a "#" comment that may belong to the next entry
        auto scarica = [&] {
            if (in_attesa) risorsa.voci.emplace_back(std::move(*in_attesa));
            in_attesa.reset();
        };
        while (true) {
            // Entry readers consume their own final line end, so a nonzero count here means a
            // truly blank line separates the pending comment from what follows.
            if (salta_righe_vuote() > 0) scarica();
            if (fine()) break;
            // Remembered so that junk covers the text from the entry's first byte, not from where
            // the error was found.
            const std::size_t inizio = p_;
            try {
                const char c = s_[p_];
                if (c == '#') {
                    Commento commento = leggi_commento();
                    // Flushes a previous "#" comment before this one; two "#" blocks never merge
                    // here because leggi_commento already joined adjacent same-level lines.
                    scarica();
                    if (commento.livello == Commento::Livello::commento)
                        in_attesa = std::move(commento);
                    else
                        risorsa.voci.emplace_back(std::move(commento));
                    continue;
                }
                if (lettera(c)) {
                    Messaggio m = leggi_messaggio();
                    fine_voce();
                    // The comment attaches only when no blank line came between it and the
                    // message.
                    if (in_attesa) m.commento = std::move(in_attesa->contenuto);
                    in_attesa.reset();
                    risorsa.voci.emplace_back(std::move(m));
                } else if (c == '-') {
                    Termine t = leggi_termine();
                    fine_voce();
                    if (in_attesa) t.commento = std::move(in_attesa->contenuto);
                    in_attesa.reset();
                    risorsa.voci.emplace_back(std::move(t));
                } else {
                    // This also catches an indented non-blank line, since salta_righe_vuote leaves
                    // p_ before its leading spaces.
                    errore("voce_attesa", p_);
                }
            } catch (const Fallimento& f) {
                scarica();
                // A Livello whose constructor throws never runs its destructor, so the counter
                // would stay one level too high without this reset.
                profondita_ = 0;
                Spazzatura junk;
                junk.errori.push_back(posiziona(f));
                salta_spazzatura(inizio, f.posizione);
                // The junk text is exactly the skipped bytes, from the entry start to the resume
                // point, line ends included.
                junk.contenuto = std::string(s_.substr(inizio, p_ - inizio));
                risorsa.voci.emplace_back(std::move(junk));
            }
        }
        // A comment on the last lines of the text is emitted here.
        scarica();
        return risorsa;
    }

private:
    std::string_view s_;
    std::size_t p_ = 0;
    int profondita_ = 0;
    // Cache for turning byte offsets into lines and columns without rescanning the text.
    std::size_t pos_nota_ = 0, riga_nota_ = 1, inizio_riga_nota_ = 0;

    // RAII depth guard: it counts one level for its lifetime and undoes it during unwinding.
    struct Livello {
        explicit Livello(Analizzatore& a, std::size_t pos) : a_(a) {
            // With a limit of 64, the 65th nested '{' or '(' fails, reported at the position of
            // that opening character.
            if (++a_.profondita_ > PROFONDITA_MASSIMA) a_.errore("annidamento_eccessivo", pos);
        }
        ~Livello() { --a_.profondita_; }
        Analizzatore& a_;
    };

    [[noreturn]] void errore(const char* tipo, std::size_t pos) { throw Fallimento{pos, tipo}; }

    // The cached line start moves only forward; an earlier offset restarts the scan from the top.
    // The column counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example,
    // with "é=x" and the error at '=' (offset 2), 0xC3 counts and 0xA9 does not, giving column 2.
    ErroreSintassi posiziona(const Fallimento& f) {
        const std::size_t pos = f.posizione > s_.size() ? s_.size() : f.posizione;
        if (pos < pos_nota_) pos_nota_ = 0, riga_nota_ = 1, inizio_riga_nota_ = 0;
        for (std::size_t i = pos_nota_; i < pos; ++i)
            if (s_[i] == '\n') ++riga_nota_, inizio_riga_nota_ = i + 1;
        pos_nota_ = pos;
        std::size_t colonna = 1;
        for (std::size_t i = inizio_riga_nota_; i < pos; ++i)
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++colonna;
        return ErroreSintassi{pos, riga_nota_, colonna, f.tipo};
    }

    bool fine(std::size_t q) const { return q >= s_.size(); }
    bool fine() const { return fine(p_); }
    // Past the end reads as '\0', which matches none of the characters the grammar looks for.
    char at(std::size_t q) const { return q < s_.size() ? s_[q] : '\0'; }
    bool e(char c) const { return !fine() && s_[p_] == c; }

    // A line end proper (LF or CRLF); the end of the text is handled by the callers.
    std::size_t lunghezza_fine_riga(std::size_t q) const {
        if (fine(q)) return 0;
        if (s_[q] == '\n') return 1;
        // A CR without a following LF is not a line end and stays in the text as an ordinary byte.
        if (s_[q] == '\r' && at(q + 1) == '\n') return 2;
        return 0;
    }
    // Unlike lunghezza_fine_riga, this also treats the end of the text as a line end.
    bool a_fine_riga(std::size_t q) const { return fine(q) || lunghezza_fine_riga(q) > 0; }
    bool consuma_fine_riga() {
        const std::size_t n = lunghezza_fine_riga(p_);
        p_ += n;
        return n > 0;
    }
    // Only U+0020 counts as a blank; a tab is ordinary text or a syntax error.
    void salta_spazi_riga() {
        while (e(' ')) ++p_;
    }
    // Crosses line ends as well as spaces; it is used inside braces and brackets and before
    // attribute and variant lines.
    void salta_blank() {
        while (true) {
            if (e(' '))
                ++p_;
            else if (!consuma_fine_riga())
                break;
        }
    }

    // Skips whole lines made only of spaces; returns how many line ends it crossed.
    std::size_t salta_righe_vuote() {
        std::size_t righe = 0;
        while (true) {
            // A final line of only spaces moves p_ to the end without counting it. A line with
            // text leaves p_ at that line's start, before its spaces.
            std::size_t q = p_;
            while (!fine(q) && s_[q] == ' ') ++q;
            if (fine(q)) {
                p_ = q;
                return righe;
            }
            const std::size_t n = lunghezza_fine_riga(q);
            if (n == 0) return righe;
            p_ = q + n;
            ++righe;
        }
    }

    // After an error: resume at the first line after the entry's first line that can start an
    // entry, looking no earlier than the line on which the error was found (when that line is
    // not the entry's first), so an unclosed placeable does not swallow the next message. An
    // error found on a line end belongs to the line it ends: the search starts after it.
    void salta_spazzatura(std::size_t inizio, std::size_t da) {
        std::size_t q = da > s_.size() ? s_.size() : da;
        // If the error sits on a line end, stepping past it makes the following line the
        // candidate.
        q += lunghezza_fine_riga(q);
        while (q > inizio && s_[q - 1] != '\n') --q;
        p_ = q > inizio ? q : inizio;
        while (true) {
            if (p_ > inizio && !fine()) {
                const char c = s_[p_];
                if (c == '#' || c == '-' || lettera(c)) return;
            }
            while (!fine() && lunghezza_fine_riga(p_) == 0) ++p_;
            consuma_fine_riga();
            if (fine()) return;
        }
    }

    void fine_voce() {
        if (fine() || consuma_fine_riga()) return;
        // A stray '}' gets its own code, distinct from other trailing text.
        errore(s_[p_] == '}' ? "graffa_chiusa_inattesa" : "attesa_fine_riga", p_);
    }

    Commento leggi_commento() {
        Commento commento;
        std::size_t livello = 0;
        while (livello < 4 && at(p_ + livello) == '#') ++livello;
        if (livello > 3) errore("commento_non_valido", p_ + 3);
        commento.livello = livello == 1   ? Commento::Livello::commento
                           : livello == 2 ? Commento::Livello::gruppo
                                          : Commento::Livello::risorsa;
        bool prima = true;
        while (true) {
            p_ += livello;
            std::string riga;
            // After the sigil, either exactly one space is dropped and the rest of the line is
            // kept verbatim, or the line must end right there (an empty content line). Something
            // like "#x" is an error.
            if (e(' ')) {
                ++p_;
                const std::size_t a = p_;
                while (!fine() && lunghezza_fine_riga(p_) == 0) ++p_;
                riga = std::string(s_.substr(a, p_ - a));
            } else if (!a_fine_riga(p_)) {
                errore("commento_non_valido", p_);
            }
            if (!prima) commento.contenuto += '\n';
            commento.contenuto += riga;
            prima = false;
            if (!consuma_fine_riga()) break;
            // The next line continues this comment when it has exactly the same level.
            std::size_t k = 0;
            while (at(p_ + k) == '#') ++k;
            if (k != livello) break;
            // For example "# a\n## b" stops at the second line (k = 2), which then starts its own
            // group comment. p_ already sits at that line's start.
            if (!(at(p_ + k) == ' ' || a_fine_riga(p_ + k))) break;
        }
        return commento;
    }

    std::string leggi_identificatore() {
        if (fine() || !lettera(s_[p_])) errore("identificatore_atteso", p_);
        const std::size_t a = p_;
        while (!fine() && carattere_id(s_[p_])) ++p_;
        return std::string(s_.substr(a, p_ - a));
    }

    void atteso(char c, const char* tipo) {
        if (!e(c)) errore(tipo, p_);
        ++p_;
    }

    // A message may have no value when attributes follow, for example "m =" followed by an
    // indented ".a = x".
    Messaggio leggi_messaggio() {
        Messaggio m;
        m.id = leggi_identificatore();
        salta_spazi_riga();
        atteso('=', "atteso_uguale");
        salta_spazi_riga();
        const std::size_t dopo_uguale = p_;
        m.valore = leggi_pattern();
        m.attributi = leggi_attributi();
        // The error points just after the '=' and its spaces, where the value was expected.
        if (!m.valore && m.attributi.empty()) errore("valore_atteso", dopo_uguale);
        return m;
    }

    Termine leggi_termine() {
        Termine t;
        // The caller has already seen the '-', so it is skipped without a check.
        ++p_;   // '-'
        t.id = leggi_identificatore();
        salta_spazi_riga();
        atteso('=', "atteso_uguale");
        salta_spazi_riga();
        const std::size_t dopo_uguale = p_;
        auto valore = leggi_pattern();
        // Unlike a message, a term must have a value even when it has attributes.
        if (!valore) errore("valore_termine_atteso", dopo_uguale);
        t.valore = std::move(*valore);
        t.attributi = leggi_attributi();
        return t;
    }

    // Each attribute starts on a later line whose first non-blank character is '.'. Blank lines
    // and any amount of indent, none included, may come before it.
    std::vector<Attributo> leggi_attributi() {
        std::vector<Attributo> attributi;
        while (true) {
            const std::size_t salvo = p_;
            if (!consuma_fine_riga()) break;
            salta_blank();
            if (!e('.')) {
                // The line end is left unconsumed, so fine_voce or the next caller can see it.
                p_ = salvo;
                break;
            }
            ++p_;
            Attributo a;
            a.id = leggi_identificatore();
            salta_spazi_riga();
            atteso('=', "atteso_uguale");
            salta_spazi_riga();
            const std::size_t dopo_uguale = p_;
            auto valore = leggi_pattern();
            if (!valore) errore("valore_attributo_atteso", dopo_uguale);
            a.valore = std::move(*valore);
            attributi.push_back(std::move(a));
        }
        return attributi;
    }

    // A pattern from the current position (blanks after '=' already skipped). It ends before
    // the line end after which no indented text or placeable follows, or before a '}'.
    std::optional<Pattern> leggi_pattern() {
        std::vector<Grezzo> pezzi;
        while (!fine()) {
            const char c = s_[p_];
            if (c == '{') {
                Grezzo g{Grezzo::Tipo::placeable, {}, 0, 0, leggi_placeable()};
                pezzi.push_back(std::move(g));
                continue;
            }
            // A '}' ends the pattern, whether it closes a variant's selector or is a stray brace;
            // the callers decide which.
            if (c == '}') break;
            // Looks past the line end, and past any blank lines, to decide whether the pattern
            // continues.
            if (lunghezza_fine_riga(p_) > 0) {
                std::size_t q = p_, righe = 0, spazi = 0;
                bool continua = false;
                while (true) {
                    const std::size_t n = lunghezza_fine_riga(q);
                    if (n == 0) break;
                    q += n;
                    ++righe;
                    spazi = 0;
                    while (!fine(q) && s_[q] == ' ') ++q, ++spazi;
                    if (fine(q)) break;
                    if (lunghezza_fine_riga(q) > 0) continue;   // a blank line inside
                    const char d = s_[q];
                    // The pattern continues on a line starting with '{' (even unindented), or on
                    // an indented line not starting with '[', '*', '.' or '}', which open variants
                    // and attributes or close a placeable. For example "m = a\n  b" continues
                    // (righe 1, spazi 2) and "m = a\n  .x = y" stops.
                    continua = d == '{' || (spazi > 0 && d != '[' && d != '*' && d != '.' && d != '}');
                    break;
                }
                // p_ stays on the line end, so trailing blank lines are never swallowed into the
                // pattern.
                if (!continua) break;
                pezzi.push_back(Grezzo{Grezzo::Tipo::rientro, {}, righe, spazi, std::nullopt});
                p_ = q;
                continue;
            }
            const std::size_t a = p_;
            while (!fine() && s_[p_] != '{' && s_[p_] != '}' && lunghezza_fine_riga(p_) == 0) ++p_;
            pezzi.push_back(Grezzo{Grezzo::Tipo::testo, std::string(s_.substr(a, p_ - a)), 0, 0,
                                   std::nullopt});
        }
        // Empty when nothing followed the '=', for example "m =" at the end of its line; each
        // caller picks its own error code.
        if (pezzi.empty()) return std::nullopt;
        return togli_rientro(std::move(pezzi));
    }

    // Removes the indent common to all continuation lines, drops the line ends before the first
    // line of a block pattern and the blanks after its last text.
    static Pattern togli_rientro(std::vector<Grezzo> pezzi) {
        // The common indent is the smallest indent of any continuation line. For lines indented 4
        // and 6, it is 4, and the second line keeps 2 spaces. A '{' line with no indent makes it
        // 0.
        std::size_t comune = SIZE_MAX;
        for (const auto& g : pezzi)
            if (g.tipo == Grezzo::Tipo::rientro && g.spazi < comune) comune = g.spazi;
        Pattern pattern;
        std::string testo;
        bool primo = true;
        for (auto& g : pezzi) {
            switch (g.tipo) {
            case Grezzo::Tipo::testo:
                testo += g.testo;
                break;
            case Grezzo::Tipo::rientro:
                // Only a leading rientro (a block pattern starting on the next line) drops its
                // line ends. For example "m =\n    a\n\n    b" gives rientro(1,4), "a",
                // rientro(2,4), "b", which becomes "a\n\nb".
                if (!primo) testo.append(g.righe, '\n');
                testo.append(g.spazi - comune, ' ');
                break;
            case Grezzo::Tipo::placeable:
                // Empty text runs are never emitted, so two adjacent placeables give no text
                // element between them.
                if (!testo.empty()) pattern.elementi.emplace_back(ElementoTesto{std::move(testo)});
                testo.clear();
                pattern.elementi.emplace_back(std::move(*g.placeable));
                break;
            }
            primo = false;
        }
        while (!testo.empty() && (testo.back() == ' ' || testo.back() == '\n')) testo.pop_back();
        if (!testo.empty()) pattern.elementi.emplace_back(ElementoTesto{std::move(testo)});
        return pattern;
    }

    Placeable leggi_placeable() {
        const std::size_t inizio = p_;
        // The guard is taken before the '{' is consumed, so a depth error points at that brace.
        Livello livello(*this, inizio);
        ++p_;   // '{'
        salta_blank();
        const std::size_t inizio_espressione = p_;
        Espressione espressione = leggi_in_linea();
        salta_blank();
        if (s_.substr(p_, 2) == "->") {
            controlla_selettore(espressione, inizio_espressione);
            p_ += 2;
            // Only spaces may follow "->" on its line; leggi_varianti requires the first variant
            // on a later line.
            salta_spazi_riga();
            EspressioneSelezione selezione{std::move(espressione), leggi_varianti()};
            espressione = Espressione{std::move(selezione)};
            // After the variants, the closing '}' may sit on a later line, indented or not.
            salta_blank();
        } else if (const auto* t = std::get_if<RiferimentoTermine>(&espressione.valore);
                   t && t->attributo) {
            // A term attribute such as -t.attr is accepted only as a selector, never as a
            // placeable by itself.
            errore("attributo_termine_come_placeable", inizio_espressione);
        }
        atteso('}', "attesa_graffa_chiusa");
        return Placeable{std::move(espressione)};
    }

    // Only literals, variables, calls and term attributes can select a variant.
    void controlla_selettore(const Espressione& e, std::size_t pos) {
        if (std::holds_alternative<Placeable>(e.valore)) errore("placeable_come_selettore", pos);
        if (std::holds_alternative<RiferimentoMessaggio>(e.valore))
            errore("messaggio_come_selettore", pos);
        if (const auto* t = std::get_if<RiferimentoTermine>(&e.valore); t && !t->attributo)
            errore("termine_come_selettore", pos);
    }

    std::vector<Variante> leggi_varianti() {
        std::vector<Variante> varianti;
        bool predefinita_vista = false;
        while (true) {
            const std::size_t salvo = p_;
            if (!consuma_fine_riga()) break;
            salta_blank();
            const std::size_t inizio = p_;
            bool predefinita = false;
            if (e('*')) {
                predefinita = true;
                ++p_;
            }
            if (!e('[')) {
                // A '*' must be followed directly by '['.
                if (predefinita) errore("attesa_parentesi_quadra", p_);
                // p_ goes back before the line end, so the check on line end below and the
                // caller's salta_blank see it.
                p_ = salvo;
                break;
            }
            // The error points at the second '*'.
            if (predefinita && predefinita_vista) errore("piu_varianti_predefinite", inizio);
            predefinita_vista = predefinita_vista || predefinita;
            Variante v;
            v.predefinita = predefinita;
            v.chiave = leggi_chiave();
            salta_spazi_riga();
            const std::size_t dopo_chiave = p_;
            auto valore = leggi_pattern();
            if (!valore) errore("valore_variante_atteso", dopo_chiave);
            v.valore = std::move(*valore);
            varianti.push_back(std::move(v));
        }
        // For example "{ $n -> [a] x }" on one line has no line end after the arrow, so no variant
        // is read.
        if (varianti.empty()) errore("varianti_attese", p_);
        if (!predefinita_vista) errore("variante_predefinita_mancante", p_);
        // The last variant's pattern must stop at a line end, so "*[one] x }" with the brace on
        // the same line fails here.
        if (fine() || lunghezza_fine_riga(p_) == 0) errore("attesa_fine_riga", p_);
        return varianti;
    }

    ChiaveVariante leggi_chiave() {
        ++p_;   // '['
        salta_blank();
        ChiaveVariante chiave;
        // A leading '-' or digit means a numeric key such as [-1] or [0.5]; a letter means an
        // identifier key such as [one].
        if (e('-') || (!fine() && cifra(s_[p_])))
            chiave.valore = leggi_numero();
        else if (!fine() && lettera(s_[p_]))
            chiave.valore = leggi_identificatore();
        else
            errore("chiave_variante_attesa", p_);
        salta_blank();
        atteso(']', "attesa_parentesi_quadra_chiusa");
        return chiave;
    }

    // Accepts an optional '-', digits, then optionally '.' and at least one digit: no '+', no
    // exponent, no bare "1." (an error after the point). For example "-1.50" gives grezzo "-1.50",
    // decimali 2 and valore -1.5.
    LetteraleNumero leggi_numero() {
        const std::size_t a = p_;
        if (e('-')) ++p_;
        if (fine() || !cifra(s_[p_])) errore("numero_non_valido", p_);
        while (!fine() && cifra(s_[p_])) ++p_;
        std::size_t decimali = 0;
        if (e('.')) {
            ++p_;
            if (fine() || !cifra(s_[p_])) errore("numero_non_valido", p_);
            const std::size_t d = p_;
            while (!fine() && cifra(s_[p_])) ++p_;
            decimali = p_ - d;
        }
        LetteraleNumero n;
        n.grezzo = std::string(s_.substr(a, p_ - a));
        n.decimali = decimali;
        // from_chars ignores the process locale, unlike strtod.
        std::from_chars(n.grezzo.data(), n.grezzo.data() + n.grezzo.size(), n.valore);
        return n;
    }

    LetteraleStringa leggi_stringa() {
        ++p_;   // '"'
        LetteraleStringa l;
        while (true) {
            // A string literal must close on its own line; reaching a line end or the end of the
            // text is an error.
            if (a_fine_riga(p_)) errore("stringa_non_chiusa", p_);
            const char c = s_[p_];
            if (c == '"') {
                ++p_;
                return l;
            }
            if (c != '\\') {
                // Any other byte, including every byte of a multibyte UTF-8 character, is copied
                // unchanged.
                l.valore += c;
                ++p_;
                continue;
            }
            const std::size_t inizio = p_;
            ++p_;
            const char d = at(p_);
            if (d == '\\' || d == '"') {
                l.valore += d;
                ++p_;
            } else if (d == 'u' || d == 'U') {
                const std::size_t cifre = d == 'u' ? 4 : 6;
                ++p_;
                std::uint32_t cp = 0;
                for (std::size_t i = 0; i < cifre; ++i, ++p_) {
                    const char h = at(p_);
                    int v;
                    if (h >= '0' && h <= '9') v = h - '0';
                    else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
                    else errore("escape_unicode_non_valido", inizio);
                    cp = cp * 16 + static_cast<std::uint32_t>(v);
                }
                // Surrogates and values past the last code point cannot be encoded.
                if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
                aggiungi_utf8(l.valore, cp);
            } else {
                // Any other escape, such as "\n", is an error reported at the backslash.
                errore("escape_sconosciuto", inizio);
            }
        }
    }

    Espressione leggi_in_linea() {
        if (fine()) errore("espressione_attesa", p_);
        const char c = s_[p_];
        if (c == '"') return Espressione{leggi_stringa()};
        if (cifra(c)) return Espressione{leggi_numero()};
        if (c == '-') {
            // For example "-1" is a number and "-brand" is a term reference.
            if (cifra(at(p_ + 1))) return Espressione{leggi_numero()};
            ++p_;
            RiferimentoTermine t;
            t.id = leggi_identificatore();
            if (e('.')) {
                ++p_;
                t.attributo = leggi_identificatore();
            }
            const std::size_t salvo = p_;
            // Blanks, line ends included, may separate a term from its argument list. Without a
            // '(', p_ is restored so the caller sees those blanks.
            salta_blank();
            if (e('('))
                t.argomenti = leggi_argomenti();
            else
                p_ = salvo;
            return Espressione{std::move(t)};
        }
        if (c == '$') {
            ++p_;
            return Espressione{RiferimentoVariabile{leggi_identificatore()}};
        }
        if (lettera(c)) {
            const std::size_t inizio = p_;
            std::string id = leggi_identificatore();
            // With a '.', it is a message attribute, and a call is then impossible.
            if (e('.')) {
                ++p_;
                return Espressione{RiferimentoMessaggio{std::move(id), leggi_identificatore()}};
            }
            const std::size_t salvo = p_;
            salta_blank();
            if (e('(')) {
                // For example "foo()" fails here, reported at the 'f'.
                if (!nome_funzione(id)) errore("nome_funzione_non_valido", inizio);
                return Espressione{RiferimentoFunzione{std::move(id), leggi_argomenti()}};
            }
            p_ = salvo;
            return Espressione{RiferimentoMessaggio{std::move(id), std::nullopt}};
        }
        if (c == '{') return Espressione{leggi_placeable()};
        errore("espressione_attesa", p_);
    }

    ArgomentiChiamata leggi_argomenti() {
        // The argument list counts as one nesting level of its own, as the depth constant
        // describes.
        Livello livello(*this, p_);
        ++p_;   // '('
        salta_blank();
        ArgomentiChiamata argomenti;
        while (!e(')')) {
            const std::size_t inizio = p_;
            bool nominato = false;
            if (!fine() && lettera(s_[p_])) {
                std::string nome = leggi_identificatore();
                salta_blank();
                // Only an identifier followed by ':' is a named argument; otherwise the parser
                // backtracks and rereads the same text as a positional expression.
                if (e(':')) {
                    nominato = true;
                    ++p_;
                    salta_blank();
                    ArgomentoNominato a{std::move(nome), LetteraleStringa{}};
                    // A named value must be a string or number literal, never a reference.
                    if (e('"'))
                        a.valore = leggi_stringa();
                    else if (e('-') || (!fine() && cifra(s_[p_])))
                        a.valore = leggi_numero();
                    else
                        errore("valore_argomento_letterale", p_);
                    for (const auto& altro : argomenti.nominati)
                        if (altro.nome == a.nome) errore("argomento_duplicato", inizio);
                    argomenti.nominati.push_back(std::move(a));
                } else {
                    p_ = inizio;
                }
            }
            if (!nominato) {
                if (!argomenti.nominati.empty()) errore("posizionale_dopo_nominato", inizio);
                argomenti.posizionali.push_back(leggi_in_linea());
            }
            salta_blank();
            // A comma followed directly by ')' is accepted, so "F($x,)" parses.
            if (e(',')) {
                ++p_;
                salta_blank();
                continue;
            }
            // The end of the text inside the list also ends up here, since e(')') is false past
            // the end.
            if (!e(')')) errore("attesa_parentesi_tonda_chiusa", p_);
        }
        ++p_;   // ')'
        return argomenti;
    }
};

}  // namespace

// Each call builds a fresh parser, so no cursor, depth or position cache is shared between calls.
Risorsa analizza_risorsa(std::string_view testo) { return Analizzatore(testo).analizza(); }

}  // namespace fluent
