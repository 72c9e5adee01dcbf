#!/usr/bin/python3
"""Turns the ranked word lists and keyboard graphs of Debian's python3-zxcvbn into a C++ source.

    genera_dati.py <frequency_lists.py> <adjacency_graphs.py> <output.cpp>

Both inputs are read as data: their Python syntax is parsed, never run. The word lists are
written as one tree of the letters of all their distinct words, each word with its rank in every
list (0 where the list does not hold it), so that a lookup walks one tree instead of six lists.
"""

import ast
import sys

# The lists in the order the estimator reports them in; the graphs in the order it walks them.
LISTE = ["passwords", "english_wikipedia", "female_names", "surnames", "us_tv_and_film", "male_names"]
GRAFI = ["qwerty", "dvorak", "keypad", "mac_keypad"]


def dizionario_letterale(percorso, nome):
    """The dict assigned to `nome` at the top level of the file, as a syntax tree."""
    with open(percorso, encoding="utf-8") as f:
        albero = ast.parse(f.read(), percorso)
    for nodo in albero.body:
        if isinstance(nodo, ast.Assign) and any(isinstance(t, ast.Name) and t.id == nome for t in nodo.targets):
            if isinstance(nodo.value, ast.Dict):
                return nodo.value
    sys.exit(f"{percorso}: no dict literal named {nome}")


def lista_parole(valore, percorso):
    # Either a list literal or "a,b,c".split(",").
    if isinstance(valore, ast.Call) and isinstance(valore.func, ast.Attribute) and valore.func.attr == "split":
        testo = ast.literal_eval(valore.func.value)
        separatore = ast.literal_eval(valore.args[0])
        return testo.split(separatore)
    try:
        return list(ast.literal_eval(valore))
    except ValueError:
        sys.exit(f"{percorso}: a word list that is neither a literal nor a split string")


def stringa_cpp(testo):
    """An ASCII text as a C++ string literal."""
    fuori = []
    for c in testo:
        if not c.isascii():
            sys.exit(f"data character {c!r} is not ASCII")
        if c in '"\\' or not (0x20 <= ord(c) < 0x7F):
            # A hex escape would swallow the hex digits after it: end the literal there.
            fuori.append('\\x%02x" "' % ord(c))
        else:
            fuori.append(c)
    return '"' + "".join(fuori) + '"'


def carattere_cpp(c):
    return "'\\\\'" if c == "\\" else "'\\''" if c == "'" else f"'{c}'"


def main():
    frequenze, grafi, uscita = sys.argv[1:4]

    nodo = dizionario_letterale(frequenze, "FREQUENCY_LISTS")
    liste = {ast.literal_eval(k): lista_parole(v, frequenze) for k, v in zip(nodo.keys, nodo.values)}
    if list(liste) != LISTE:
        sys.exit(f"{frequenze}: lists {list(liste)}, expected {LISTE}")
    ranghi = {}
    for n, nome in enumerate(LISTE):
        for rango, parola in enumerate(liste[nome], 1):
            if not parola.isascii() or parola != parola.lower() or not parola or len(parola) > 255:
                sys.exit(f"{frequenze}: word {parola!r} is not short lower-case ASCII")
            if rango > 0xFFFF:
                sys.exit(f"{frequenze}: list {nome} is too long for 16-bit ranks")
            # Should a list repeat a word, its later rank counts, as in a table filled in order.
            ranghi.setdefault(parola, [0] * len(LISTE))[n] = rango
    parole = sorted(ranghi)

    grafi_letti = ast.literal_eval(dizionario_letterale(grafi, "ADJACENCY_GRAPHS"))
    for nome in GRAFI:
        if nome not in grafi_letti:
            sys.exit(f"{grafi}: no graph {nome}")

    righe = [
        "// Generated at build time by genera_dati.py from python3-zxcvbn's data files. Do not edit.",
        '#include "dati.hpp"',
        "",
        "namespace zxcvbn::dati {",
        "",
    ]
    # The tree of the words' letters: the children of a node side by side, sorted by letter.
    nodi = [[0, 0, "", -1]]  # first child, children, letter, word
    da_fare = [(0, 0, len(parole), 0)]
    while da_fare:
        nodo, basso, alto, d = da_fare.pop()
        if basso < alto and len(parole[basso]) == d:
            nodi[nodo][3] = basso
            basso += 1
        gruppi = []
        k = basso
        while k < alto:
            e = k + 1
            while e < alto and parole[e][d] == parole[k][d]:
                e += 1
            gruppi.append((k, e))
            k = e
        nodi[nodo][0], nodi[nodo][1] = len(nodi), len(gruppi)
        if len(gruppi) > 255:
            sys.exit(f"{frequenze}: a node with more than 255 children")
        for k, e in gruppi:
            da_fare.append((len(nodi), k, e, d + 1))
            nodi.append([0, 0, parole[k][d], -1])
    righe.append("const Nodo nodi[] = {")
    for figli, quanti, lettera, parola in nodi:
        righe.append("    {%d, %d, %s, %d}," % (figli, quanti, carattere_cpp(lettera) if lettera else "0", parola))
    righe.append("};")
    righe.append("")
    righe.append("const std::array<std::uint16_t, numero_liste> ranghi[] = {")
    for parola in parole:
        righe.append("    {%s}," % ", ".join(map(str, ranghi[parola])))
    righe.append("};")
    righe.append("const std::size_t numero_nodi = %d;" % len(nodi))
    righe.append("")
    for nome in GRAFI:
        grafo = grafi_letti[nome]
        posti = {len(v) for v in grafo.values()}
        if len(posti) != 1 or max(posti) > 8:
            sys.exit(f"{grafi}: graph {nome} has keys with different neighbour counts")
        righe.append(f"const Tasto tasti_{nome}[] = {{")
        for tasto, vicini in grafo.items():
            if len(tasto) != 1 or not tasto.isascii():
                sys.exit(f"{grafi}: key {tasto!r} of {nome} is not one ASCII character")
            celle = []
            for v in vicini:
                if v is None:
                    celle.append('""')
                elif 1 <= len(v) <= 2 and v.isascii():
                    celle.append(stringa_cpp(v))
                else:
                    sys.exit(f"{grafi}: neighbour {v!r} of {nome} is not one or two ASCII characters")
            righe.append("    {%s, {%s}}," % (carattere_cpp(tasto), ", ".join(celle)))
        righe.append("};")
    righe.append("")
    righe.append("const Grafo grafi[numero_grafi] = {")
    for nome in GRAFI:
        posti = len(next(iter(grafi_letti[nome].values())))
        righe.append(f'    {{"{nome}", {str(nome in ("qwerty", "dvorak")).lower()}, {posti}, tasti_{nome}, {len(grafi_letti[nome])}}},')
    righe.append("};")
    righe.append("")
    righe.append("}  // namespace zxcvbn::dati")
    with open(uscita, "w", encoding="utf-8") as f:
        f.write("\n".join(righe) + "\n")


if __name__ == "__main__":
    main()
