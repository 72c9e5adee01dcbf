"""What a screen reader is told: the real wizard on the real simulated service, driven and read
only through AT-SPI, the way a screen reader reaches it.

The service runs in simulation on the demo machine, the wizard with the default theme in Italian;
both run inside a private D-Bus session (dbus-run-session) under Xvfb. Every control is reached
with AT-SPI (focus, then Enter) and every text is typed with real key presses. Checked on the way
through the installation flow:

- the scrolling page of benvenuto, disco and riepilogo can be reached with the keyboard and is named;
- Tab and Shift+Tab go round the page's controls and the footer, never to the document itself;
- entering the disk page announces nothing: the page is read by its heading and the focus;
- after Connetti the focus is on a control, not lost to the document;
- the chosen disk arrives as an event in a live region;
- each strength verdict of the passphrase arrives as an event in a live region and is part of
  the passphrase field's description;
- a confirmation not yet typed into is neither invalid nor announced as different; one that
  differs carries the error in its own description and shows as invalid;
- the installation's phase texts arrive as events in a live region;
- on a machine started without UEFI the only heading that gets the focus is the error page's.

Arguments: <lumora-installer> <lumora-installerd> <themes root> <demo root> <repo file>
           <PATH for the service> <output folder>
Exit status 0 when every check held, 1 otherwise.
"""

import os
import re
import signal
import subprocess
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

ATTESA = 30.0  # seconds: the bound of every wait for the page or the service
INVIO = 0xff0d
TAB = 0xff09
TAB_INDIETRO = 0xfe20  # ISO_Left_Tab: what Shift+Tab gives
CANCELLA = 0xff08
MAIUSCOLO = 0xffe1

# The roles a person acts on: where the focus belongs once an action is over.
RUOLI_CONTROLLO = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.COMBO_BOX, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON, Atspi.Role.LINK,
}

PASSWORD_WIFI = 'canarinowifi4821'
PASSPHRASE_DEBOLE = 'password'
PASSPHRASE = PASSPHRASE_DEBOLE + ' verde mela 7305 quarzo'


class Fallito(Exception):
    pass


def testi_del_tema(file_ftl):
    """The theme's one-line messages (key = text, no placeable): the words the checks look for."""
    testi = {}
    with open(file_ftl, encoding='utf-8') as f:
        for riga in f:
            m = re.match(r'^([a-z][a-z0-9_-]*) = ([^{}]+)$', riga.rstrip('\n'))
            if m:
                testi[m.group(1)] = m.group(2).strip()
            m = re.match(r'^    \[bios\] (.+)$', riga.rstrip('\n'))
            if m:
                testi['errore-titolo-bios'] = m.group(1).strip()
    return testi


def gira(secondi):
    """Lets AT-SPI deliver what arrived, for about `secondi`."""
    contesto = GLib.MainContext.default()
    fine = time.monotonic() + secondi
    while True:
        while contesto.iteration(False):
            pass
        if time.monotonic() >= fine:
            return
        time.sleep(0.01)


def attendi(condizione, cosa, secondi=ATTESA):
    """The first true value of `condizione` within the bound; a failure names what was awaited."""
    fine = time.monotonic() + secondi
    while True:
        gira(0.02)
        try:
            valore = condizione()
        except GLib.Error:
            valore = None  # an object that went away while it was read: ask again
        if valore:
            return valore
        if time.monotonic() > fine:
            raise Fallito(f'atteso {cosa}')


def stati(acc):
    try:
        return set(acc.get_state_set().get_states())
    except GLib.Error:
        return set()


def attributi(acc):
    try:
        return acc.get_attributes() or {}
    except GLib.Error:
        return {}


def figli(acc):
    try:
        n = acc.get_child_count()
    except GLib.Error:
        return []
    risultato = []
    for i in range(n):
        try:
            figlio = acc.get_child_at_index(i)
        except GLib.Error:
            continue
        if figlio is not None:
            risultato.append(figlio)
    return risultato


def testo(acc, profondita=0):
    """What a screen reader reads of `acc`: its text, with each embedded object's own text."""
    try:
        contenuto = acc.get_text(0, -1)
    except (GLib.Error, TypeError, AttributeError, NotImplementedError):
        contenuto = None
    if contenuto is None:
        try:
            contenuto = acc.get_name() or ''
        except GLib.Error:
            contenuto = ''
    if '\ufffc' in contenuto and profondita < 8:
        parti = iter(testo(f, profondita + 1) for f in figli(acc))
        contenuto = re.sub('\ufffc', lambda _: next(parti, ''), contenuto)
    return contenuto.strip()


def in_regione_viva(acc):
    """Whether `acc` is a live region or inside one, as the engine tells a screen reader."""
    a = attributi(acc)
    return a.get('container-live', a.get('live', 'off')) not in ('', 'off')


class Ascolto:
    """Every addition to a live region and every focus change, read at once (the objects may go
    away soon after)."""

    def __init__(self):
        self.annunci = []  # texts added to live regions, in order
        self.fuochi = []
        self._ascoltatore = Atspi.EventListener.new(self._evento)
        self._ascoltatore.register('object:children-changed:add')
        self._ascoltatore.register('object:state-changed:focused')

    def _evento(self, evento):
        try:
            if evento.type.startswith('object:children-changed'):
                figlio = evento.any_data
                if isinstance(figlio, Atspi.Accessible) and in_regione_viva(evento.source):
                    t = testo(figlio)
                    if t:
                        self.annunci.append(t)
            elif evento.detail1 == 1:
                # The object too: a name written just after the focus is read when checked.
                self.fuochi.append((evento.source.get_role_name(), evento.source.get_name(), evento.source))
        except GLib.Error:
            pass


class Wizard:
    """The wizard's document as AT-SPI shows it, and the ways a person acts on it."""

    def __init__(self, testi):
        self.t = testi

    def documento(self):
        for app in figli(Atspi.get_desktop(0)):
            if app.get_name() != 'org.lumora.Installer':
                continue
            trovato = self.cerca(lambda a: a.get_role() == Atspi.Role.DOCUMENT_WEB, app)
            if trovato:
                return trovato
        return None

    def cerca(self, condizione, radice=None, tutti=False):
        """Depth first from `radice` (the document by default): the first object that satisfies
        `condizione`, or with `tutti` every one."""
        radice = radice or self.documento()
        trovati = []
        pila = [radice] if radice else []
        while pila:
            acc = pila.pop()
            try:
                if condizione(acc):
                    if not tutti:
                        return acc
                    trovati.append(acc)
            except GLib.Error:
                continue
            pila.extend(reversed(figli(acc)))
        return trovati if tutti else None

    def per_id(self, ident):
        return self.cerca(lambda a: attributi(a).get('id') == ident)

    def pulsante(self, nome, radice=None):
        return self.cerca(lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and a.get_name() == nome, radice)

    def titolo(self):
        h1 = self.cerca(lambda a: a.get_role() == Atspi.Role.HEADING and attributi(a).get('level') == '1')
        return h1.get_name() if h1 else ''

    def su_pagina(self, chiave):
        attendi(lambda: self.titolo() == self.t[chiave], f'la pagina «{self.t[chiave]}» (ora «{self.titolo()}»)')
        # A screen reader reads the new page through once; the engine makes its objects then.
        self.cerca(lambda a: False)

    def a_fuoco(self):
        """The innermost object that has the focus inside the document: the last of the focus
        chain in depth-first order."""
        catena = self.cerca(lambda a: Atspi.StateType.FOCUSED in stati(a), tutti=True)
        return catena[-1] if catena else None

    def fuoco_su(self, acc, cosa):
        acc.grab_focus()
        attendi(lambda: Atspi.StateType.FOCUSED in stati(acc), f'il fuoco su {cosa}')

    def premi(self, trova, cosa):
        """Moves the focus to the control once it is enabled and presses Enter on it."""
        acc = attendi(lambda: (lambda a: a if a and Atspi.StateType.ENABLED in stati(a) else None)(trova()),
                      f'{cosa} attivo')
        self.fuoco_su(acc, cosa)
        tasto(INVIO)
        return acc

    def scrivi(self, acc, parole, cosa):
        self.fuoco_su(acc, cosa)
        for c in parole:
            tasto(ord(c))
        gira(0.1)


def tasto(simbolo, su_maiuscolo=False):
    if su_maiuscolo:
        Atspi.generate_keyboard_event(MAIUSCOLO, None, Atspi.KeySynthType.PRESS | Atspi.KeySynthType.SYM)
    Atspi.generate_keyboard_event(simbolo, None, Atspi.KeySynthType.SYM)
    if su_maiuscolo:
        Atspi.generate_keyboard_event(MAIUSCOLO, None, Atspi.KeySynthType.RELEASE | Atspi.KeySynthType.SYM)
    gira(0.02)


def scelta(acc):
    """A choice of a list (a network, a disk): a toggle button in a list item."""
    return acc.get_role() == Atspi.Role.TOGGLE_BUTTON and acc.get_parent().get_role() == Atspi.Role.LIST_ITEM


class Prova:
    def __init__(self, argomenti):
        (self.wizard_bin, self.servizio_bin, self.temi, self.radice, self.repo, self.percorso,
         self.uscita) = argomenti
        self.t = testi_del_tema(os.path.join(self.temi, 'predefinito', 'testi', 'it.ftl'))
        self.w = Wizard(self.t)
        self.esiti = []
        self.processi = []

    def controlla(self, buono, cosa, dettaglio=''):
        self.esiti.append(buono)
        print(f'{"ok" if buono else "FALLITO"}: {cosa}', flush=True)
        if not buono and dettaglio:
            print(f'  ottenuto: {dettaglio}', flush=True)

    def avvia(self, radice=None):
        lavoro = os.path.join(self.uscita, 'lettore-schermo-tmp')
        os.makedirs(lavoro, exist_ok=True)
        self.lavoro = lavoro
        for nome in os.listdir(lavoro):
            if nome.startswith(('rifiuta-', 'ritarda-')):
                os.unlink(os.path.join(lavoro, nome))
        socket = os.path.join(lavoro, 'servizio.sock')
        socket_wizard = os.path.join(lavoro, 'installer.sock')
        for s in (socket, socket_wizard):
            if os.path.exists(s):
                os.unlink(s)
        ambiente = dict(os.environ, PATH=self.percorso, TMPDIR=lavoro)
        with open(os.path.join(self.uscita, 'lettore-schermo-servizio.log'), 'w') as registro:
            self.processi.append(subprocess.Popen(
                [self.servizio_bin, '--modalita', 'installer', '--simula', '--radice', radice or self.radice,
                 '--repo', self.repo, '--socket', socket], env=ambiente, stdout=registro, stderr=registro))
        attendi(lambda: os.path.exists(socket) or self.processi[-1].poll() is not None, 'il socket del servizio')
        if self.processi[-1].poll() is not None:
            raise Fallito('il servizio non parte')
        # The failures the simulated machine never has come from the go-between (intermediario.py).
        self.processi.append(subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'intermediario.py'),
             socket_wizard, socket, lavoro]))
        attendi(lambda: os.path.exists(socket_wizard) or self.processi[1].poll() is not None, 'il socket del wizard')
        with open(os.path.join(self.uscita, 'lettore-schermo-wizard.log'), 'w') as registro:
            self.processi.append(subprocess.Popen(
                [self.wizard_bin, '--modalita', 'installer', '--socket', socket_wizard, '--temi', self.temi],
                stdout=registro, stderr=registro))

    def simula(self, azione, metodo, contenuto=None):
        """`rifiuta` or `ritarda` a method of the service (intermediario.py); no content removes it."""
        file = os.path.join(self.lavoro, f'{azione}-{metodo}')
        if contenuto is None:
            if os.path.exists(file):
                os.unlink(file)
            return
        with open(file + '.nuovo', 'w', encoding='utf-8') as f:
            f.write(contenuto)
        os.rename(file + '.nuovo', file)

    def annunciato_una_volta(self, ascolto, dal, parole, cosa, secondi=10):
        """Checks that `parole` arrives in a live region, and only once."""
        try:
            attendi(lambda: parole in ascolto.annunci[dal:], f'l\'annuncio «{parole}»', secondi)
        except Fallito:
            pass
        gira(1.5)  # a second announcement comes at once, or never
        volte = ascolto.annunci[dal:].count(parole)
        self.controlla(volte == 1, f'{cosa}: «{parole}» annunciato una volta', f'{volte} volte; annunci {ascolto.annunci[dal:][-8:]}')

    def ferma(self):
        for p in reversed(self.processi):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.processi = []

    def giro_con_tab(self, chiave):
        """From the primary button Tab goes on to a control or the page's region, and from there
        Shift+Tab comes back: no stop on the document itself."""
        w = self.w
        continua = w.pulsante(self.t['continua']) or w.pulsante(self.t['installa'])
        for simbolo, maiuscolo, verso in ((TAB, False, 'Tab'), (TAB_INDIETRO, True, 'Maiusc+Tab')):
            w.fuoco_su(continua, 'il pulsante principale')
            if verso == 'Maiusc+Tab':
                tasto(TAB)
                gira(0.2)
            tasto(simbolo, su_maiuscolo=maiuscolo)
            gira(0.3)
            arrivo = w.a_fuoco()
            buono = arrivo is not None and (arrivo.get_role() in RUOLI_CONTROLLO or (
                arrivo.get_role() in (Atspi.Role.LANDMARK, Atspi.Role.SECTION, Atspi.Role.PANEL) and arrivo.get_name()))
            if verso == 'Maiusc+Tab':
                buono = buono and arrivo.get_name() == continua.get_name()
            self.controlla(buono, f'{chiave}: {verso} gira tra i controlli della pagina e del piede',
                           f'{arrivo.get_role_name()} «{arrivo.get_name()}»' if arrivo else 'nessun fuoco')

    def regione_pagina(self, chiave):
        """The page's own region: named by its heading and reachable with the keyboard, by
        Shift+Tab from the footer's primary button past the footer's other controls."""
        nome = self.t[chiave]
        regione = self.w.cerca(lambda a: a.get_role() in (Atspi.Role.LANDMARK, Atspi.Role.SECTION, Atspi.Role.PANEL)
                               and a.get_name() == nome and attributi(a).get('id') != 'pagina')
        self.controlla(regione is not None and Atspi.StateType.FOCUSABLE in stati(regione),
                       f'{chiave}: la pagina che scorre ha un nome e riceve il fuoco',
                       'nessuna regione focalizzabile con quel nome' if regione is None else 'non focalizzabile')
        continua = self.w.pulsante(self.t['continua']) or self.w.pulsante(self.t['installa'])
        self.w.fuoco_su(continua, 'il pulsante principale')
        arrivo = None
        for _ in range(4):
            tasto(TAB_INDIETRO, su_maiuscolo=True)
            gira(0.2)
            arrivo = self.w.a_fuoco()
            if arrivo is None or arrivo.get_role() not in RUOLI_CONTROLLO:
                break
        self.controlla(arrivo is not None and regione is not None and arrivo.get_name() == nome
                       and arrivo.get_role() == regione.get_role(),
                       f'{chiave}: con Maiusc+Tab dal piede si arriva alla pagina',
                       f'{arrivo.get_role_name()} «{arrivo.get_name()}»' if arrivo else 'niente')

    def esegui(self):
        ascolto = Ascolto()
        self.avvia()
        w, t = self.w, self.t
        attendi(w.documento, 'il documento del wizard')

        w.su_pagina('benvenuto-titolo')
        attendi(lambda: (lambda b: b and Atspi.StateType.ENABLED in stati(b))(w.pulsante(t['continua'])),
                'Continua attivo')
        self.regione_pagina('benvenuto-titolo')
        self.giro_con_tab('benvenuto')
        w.premi(lambda: w.pulsante(t['continua']), 'Continua')

        w.su_pagina('lingua-titolo')
        # The first search takes a while and then fails: entering the page says that it searches,
        # and then that the search failed and how to search again, never what to choose below.
        self.simula('ritarda', 'reti', '2')
        self.simula('rifiuta', 'reti', '{"codice": "interno"}')
        entrata = len(ascolto.annunci)
        w.premi(lambda: w.pulsante(t['continua']), 'Continua')

        w.su_pagina('rete-titolo')
        self.annunciato_una_volta(ascolto, entrata, t['reti-ricerca'], 'rete: entrando durante la prima ricerca')
        self.simula('ritarda', 'reti')
        try:
            attendi(lambda: t['reti-ricerca-fallita'] in ascolto.annunci[entrata:], 'la ricerca fallita annunciata', 10)
        except Fallito:
            pass
        gira(1.0)
        detti = ascolto.annunci[entrata:]
        self.controlla(t['reti-ricerca-fallita'] in detti and t['manca-rete'] not in detti
                       and t['errore-interno'] not in detti and t['reti-vuote'] not in detti,
                       'rete: la ricerca fallita è detta, senza «scegli una rete» né «nessuna rete»', f'annunci {detti[-8:]}')
        # The service lost during a search: its banner is told once, and the name of the retry
        # button beside it is no message.
        self.simula('rifiuta', 'reti', '{"codice": "demone"}')
        prima = len(ascolto.annunci)
        w.premi(lambda: w.pulsante(t['rete-aggiorna']), 'Cerca di nuovo')
        self.annunciato_una_volta(ascolto, prima, t['errore-demone'], 'rete: il banner del servizio perso')
        self.controlla(t['riprova'] not in ascolto.annunci[prima:], 'rete: il nome del ↻ non è annunciato come un messaggio',
                       f'annunci {ascolto.annunci[prima:][-8:]}')
        w.premi(lambda: w.pulsante(t['rete-aggiorna']), 'Cerca di nuovo')
        rete = attendi(lambda: w.cerca(lambda a: scelta(a)), 'una rete')
        w.premi(lambda: rete, 'la rete')
        campo = attendi(lambda: (lambda c: c if c and Atspi.StateType.SHOWING in stati(c) else None)(
            w.per_id('password_wifi')), 'il campo della password della rete')

        # A wrong password is told at its field, once, and there is nothing to try again.
        self.simula('rifiuta', 'connetti', '{"codice": "parametri", "dettaglio": "password_errata"}')
        w.scrivi(campo, 'sbagliata', 'la password della rete')
        prima = len(ascolto.annunci)
        w.premi(lambda: w.pulsante(t['rete-connetti']), 'Connetti')
        errata = t['errore-password_errata']
        try:
            attendi(lambda: Atspi.StateType.INVALID_ENTRY in stati(campo) and errata in campo.get_description(),
                    'la password segnata non valida, con l\'errore nella descrizione', 10)
            legato = True
        except Fallito:
            legato = False
        self.controlla(legato, 'rete: la password errata sta al suo campo (non valido, nella descrizione)',
                       f'descrizione {campo.get_description()!r}, non valido: {Atspi.StateType.INVALID_ENTRY in stati(campo)}')
        self.annunciato_una_volta(ascolto, prima, errata, 'rete: la password errata')
        riprova = w.per_id('riprova-runtime')
        self.controlla(riprova is None or Atspi.StateType.SHOWING not in stati(riprova),
                       'rete: nessun ↻ dopo la password errata, non c\'è niente da ripetere')

        # Any other refusal is a banner, told once.
        self.simula('rifiuta', 'connetti', '{"codice": "parametri", "dettaglio": "connessione_scaduta"}')
        w.scrivi(campo, PASSWORD_WIFI, 'la password della rete')
        prima = len(ascolto.annunci)
        w.premi(lambda: w.pulsante(t['rete-connetti']), 'Connetti')
        self.annunciato_una_volta(ascolto, prima, t['errore-connessione_scaduta'], 'rete: il banner della rete che non risponde')

        w.scrivi(campo, PASSWORD_WIFI, 'la password della rete')
        w.premi(lambda: w.pulsante(t['rete-connetti']), 'Connetti')
        attendi(lambda: w.cerca(lambda a: Atspi.StateType.SHOWING in stati(a) and testo(a) == t['rete-pronta']),
                'la rete pronta')
        # The answer has come and the page is settled once Continua is enabled.
        attendi(lambda: (lambda b: b and Atspi.StateType.ENABLED in stati(b))(w.pulsante(t['continua'])),
                'Continua attivo')
        try:
            fuoco = attendi(lambda: (lambda f: f if f is not None and f.get_role() in RUOLI_CONTROLLO else None)(
                w.a_fuoco()), 'il fuoco su un controllo', 5)
            self.controlla(True, f'rete: dopo Connetti il fuoco è su un controllo ({fuoco.get_role_name()} '
                                 f'«{fuoco.get_name()}»)')
        except Fallito:
            f = w.a_fuoco()
            self.controlla(False, 'rete: dopo Connetti il fuoco è su un controllo',
                           f'{f.get_role_name()} «{f.get_name()}»' if f else 'nessun fuoco')
        entrata = len(ascolto.annunci)
        w.premi(lambda: w.pulsante(t['continua']), 'Continua')

        w.su_pagina('disco-titolo')
        dischi = attendi(lambda: (lambda d: d if len(d) == 2 else None)(w.cerca(
            scelta,
            tutti=True)), 'due dischi')
        gira(1.5)
        self.controlla(ascolto.annunci[entrata:] == [], 'disco: entrando nella pagina non si annuncia nulla',
                       f'annunci: {ascolto.annunci[entrata:]}')
        self.controlla(bool(self.w.cerca(lambda a: a.get_role() in (Atspi.Role.LANDMARK, Atspi.Role.SECTION, Atspi.Role.PANEL)
                                         and a.get_name() == t['disco-titolo'] and Atspi.StateType.FOCUSABLE in stati(a))),
                       'disco: la pagina che scorre ha un nome e riceve il fuoco')
        w.premi(lambda: dischi[1], 'il disco vuoto')
        percorso = re.search(r'/dev/\S+', dischi[1].get_name())
        try:
            attendi(lambda: percorso and percorso.group(0) in ascolto.annunci, 'il disco scelto annunciato', 10)
            detto = True
        except Fallito:
            detto = False
        self.controlla(detto, f'disco: il disco scelto ({percorso.group(0) if percorso else "?"}) arriva in una regione viva',
                       f'annunci: {ascolto.annunci[-8:]}')
        passphrase = attendi(lambda: (lambda c: c if c and Atspi.StateType.SHOWING in stati(c) else None)(
            w.per_id('password_cifratura')), 'il campo della passphrase')
        for parole, chiave in ((PASSPHRASE_DEBOLE, 'password-debole'),
                               (PASSPHRASE[len(PASSPHRASE_DEBOLE):], 'password-robusta')):
            w.scrivi(passphrase, parole, 'la passphrase')
            verdetto = t[chiave]
            try:
                attendi(lambda: verdetto in ascolto.annunci, f'l\'annuncio «{verdetto}»', 10)
                annunciato = True
            except Fallito:
                annunciato = False
            self.controlla(annunciato, f'disco: il giudizio «{verdetto}» arriva in una regione viva',
                           f'annunci: {ascolto.annunci[-8:]}')
            try:
                attendi(lambda: verdetto in passphrase.get_description(), 'il giudizio nella descrizione', 5)
                descritto = True
            except Fallito:
                descritto = False
            self.controlla(descritto, f'disco: il giudizio «{verdetto}» è nella descrizione della passphrase',
                           repr(passphrase.get_description()))

        conferma = w.per_id('password_cifratura_conferma')
        diverse = t['errore-password_diverse']
        gira(0.5)
        self.controlla(Atspi.StateType.INVALID_ENTRY not in stati(conferma) and diverse not in ascolto.annunci,
                       'disco: la conferma non ancora scritta non è segnata né annunciata come diversa',
                       f'non valida: {Atspi.StateType.INVALID_ENTRY in stati(conferma)}, annunci: {ascolto.annunci[-8:]}')
        w.scrivi(conferma, 'diversa', 'la conferma')
        try:
            attendi(lambda: Atspi.StateType.INVALID_ENTRY in stati(conferma), 'la conferma non valida', 10)
            attendi(lambda: diverse in conferma.get_description(), 'l\'errore nella descrizione', 5)
            legato = True
        except Fallito:
            legato = False
        self.controlla(legato, 'disco: la conferma diversa porta l\'errore nella sua descrizione',
                       f'descrizione {conferma.get_description()!r}, non valida: '
                       f'{Atspi.StateType.INVALID_ENTRY in stati(conferma)}')
        for _ in 'diversa':
            tasto(CANCELLA)
        w.scrivi(conferma, PASSPHRASE, 'la conferma')
        w.premi(lambda: w.pulsante(t['continua']), 'Continua')

        w.su_pagina('riepilogo-titolo')
        attendi(lambda: (lambda b: b and Atspi.StateType.ENABLED in stati(b))(w.pulsante(t['installa'])),
                'Installa attivo')
        self.regione_pagina('riepilogo-titolo')
        prima = len(ascolto.annunci)
        w.premi(lambda: w.pulsante(t['installa']), 'Installa')
        w.su_pagina('installazione-titolo')
        w.su_pagina('fine-titolo')
        fasi = [v for k, v in t.items() if k.startswith('fase-')]
        annunciate = [a for a in ascolto.annunci[prima:] if a in fasi]
        self.controlla(len(set(annunciate)) >= 2, f'installazione: i testi delle fasi arrivano in una regione viva {annunciate}',
                       f'fasi annunciate {annunciate}; annunci {ascolto.annunci[prima:][-10:]}')

        # A machine started without UEFI: the wizard lands on its error page, and the only heading
        # that gets the focus is that page's (not the welcome page's first, while the machine is
        # checked).
        self.ferma()
        try:
            attendi(lambda: w.documento() is None, 'il wizard chiuso', 10)
        except Fallito:
            pass  # a registry slow to forget it: the new document's heading decides below
        ascolto.fuochi.clear()
        self.avvia(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixture', 'radice-bios'))
        attendi(w.documento, 'il documento del wizard')
        attendi(lambda: w.titolo() == t['errore-titolo-bios'], f'la pagina d\'errore del BIOS (ora «{w.titolo()}»)')
        gira(2)
        def nome_ora(oggetto):
            try:
                return oggetto.get_name()
            except GLib.Error:
                return '?'  # gone with its page
        titoli = [nome_ora(oggetto) for ruolo, _, oggetto in ascolto.fuochi if ruolo == 'heading']
        self.controlla(titoli == [t['errore-titolo-bios']],
                       'bios: un solo titolo riceve il fuoco, quello della pagina d\'errore', f'titoli a fuoco: {titoli}')

    def descrivi(self):
        """The page as AT-SPI shows it, for whoever reads a failure."""
        documento = self.w.documento()
        if not documento:
            return
        def giu(acc, livello):
            if livello > 25:
                return
            print('  ' * livello + f'{acc.get_role_name()} «{acc.get_name()}» id={attributi(acc).get("id")}'
                  f' desc={acc.get_description()!r}', flush=True)
            for f in figli(acc):
                giu(f, livello + 1)
        giu(documento, 0)


def main():
    if len(sys.argv) != 8:
        print('uso: prova_lettore_schermo.py <wizard> <servizio> <temi> <radice demo> <repo> <PATH> <uscita>',
              file=sys.stderr)
        return 2
    prova = Prova(sys.argv[1:])
    try:
        prova.esegui()
    except Fallito as e:
        prova.controlla(False, str(e))
        prova.descrivi()
    finally:
        prova.ferma()
    riuscita = prova.esiti and all(prova.esiti)
    print(f'{"RIUSCITO" if riuscita else "FALLITO"}: lettore di schermo', flush=True)
    return 0 if riuscita else 1


if __name__ == '__main__':
    sys.exit(main())
