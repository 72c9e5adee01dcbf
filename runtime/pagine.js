// The pages of both wizards and the fields they collect, each described once. The state engine,
// the controller and the binder read these two tables: no other module lists pages or fields,
// or decides anything by a page's name. Which pages a theme lists, and in which order, is the
// theme's (the theme engine checks it); a page name the table does not know is a plain page.

// The pages the wizard itself moves to: the running installation, its successful end, and the
// error page that is shown out of the sequence.
export const INSTALLAZIONE = 'installazione';
export const FINE = 'fine';
export const ERRORE = 'errore';

// The two flows, as the theme information and the service name them.
export const INSTALLER = 'installer';
export const PRIMO_AVVIO = 'primo-avvio';

const reteProntaIn = (s) => s.rete?.pronta === true;

// A row of the page table:
// - `flussi`: the flows whose theme may list the page.
// - `obbligatori`: the fields that must hold text before Continue may leave it; `obbligatoriSe`
//   adds a field while a boolean field is true (field → that boolean field).
// - `pronta`: in place of the fields, what lets Continue leave it; `saltataSe`: when it is passed
//   over, going forward or back.
// - `primaria`: the action of the shell's primary button; Continue is an action only where it is
//   the primary one. `azioni`: the page's other actions.
// - `chiusa`: neither Continue nor Back leaves it: only the controller moves on from there.
// - `passo`: it has a dot among the steps; `piede`: the shell's footer shows on it.
// - `eventi`: the installation events it takes.
// - `reti`: it lists the Wi-Fi networks: arriving there searches, and while it shows the
//   periodic task refreshes the network state.
function pagina(nome, flussi, proprieta = {}) {
  return Object.freeze({
    nome,
    flussi: Object.freeze(flussi),
    obbligatori: Object.freeze(proprieta.obbligatori ?? []),
    obbligatoriSe: Object.freeze(proprieta.obbligatoriSe ?? {}),
    pronta: proprieta.pronta ?? null,
    saltataSe: proprieta.saltataSe ?? null,
    primaria: proprieta.primaria ?? 'avanti',
    azioni: Object.freeze(proprieta.azioni ?? []),
    chiusa: proprieta.chiusa === true,
    passo: proprieta.passo !== false,
    piede: proprieta.piede !== false,
    eventi: Object.freeze(proprieta.eventi ?? []),
    reti: proprieta.reti === true,
  });
}

export const PAGINE = Object.freeze([
  pagina('benvenuto', [INSTALLER]),
  pagina('lingua', [INSTALLER], { obbligatori: ['lingua', 'tastiera', 'fuso'] }),
  // A network that is already ready needs no page of its own.
  pagina('rete', [INSTALLER], {
    pronta: reteProntaIn, saltataSe: reteProntaIn, azioni: ['connetti', 'aggiorna-reti'], reti: true,
  }),
  pagina('disco', [INSTALLER], { obbligatori: ['disco'], obbligatoriSe: { password_cifratura: 'cifratura' } }),
  // An outcome that arrives before the page has moved on is still the installation's.
  pagina('riepilogo', [INSTALLER], { primaria: 'installa', eventi: ['esito'] }),
  pagina(INSTALLAZIONE, [INSTALLER], { chiusa: true, passo: false, piede: false, eventi: ['avanzamento', 'esito'] }),
  pagina(FINE, [INSTALLER], { primaria: 'riavvia', chiusa: true, passo: false }),
  pagina('ciao', [PRIMO_AVVIO]),
  pagina('account', [PRIMO_AVVIO], { obbligatori: ['nome_completo', 'nome_utente', 'password'] }),
  pagina('aspetto', [PRIMO_AVVIO]),
  pagina('privacy', [PRIMO_AVVIO], { azioni: ['apri-privacy'] }),
  pagina('aggiornamenti', [PRIMO_AVVIO]),
  // Once the first boot is concluded this is the only page that still acts: its conclusion,
  // which then repeats only the reboot, and the reboot.
  pagina('pronto', [PRIMO_AVVIO], { primaria: 'concludi', azioni: ['riavvia'] }),
  pagina(ERRORE, [INSTALLER, PRIMO_AVVIO], { primaria: 'riavvia', azioni: ['salva-log'], chiusa: true }),
]);

const PAGINA_COMUNE = pagina('', []);

const perNome = new Map(PAGINE.map((riga) => [riga.nome, riga]));

// The row of a page; a name the table does not know gets the row of a plain page.
export function rigaDi(nome) {
  return perNome.get(nome) ?? PAGINA_COMUNE;
}

// Whether the page would carry out the named action of its own (Continue and Back aside).
export function azioneDellaPagina(riga, nome) {
  return nome !== 'avanti' && (nome === riga.primaria || riga.azioni.includes(nome));
}

// The pages of a flow that ask for entries, in table order.
export function pagineConCampi(flusso) {
  return PAGINE.filter((riga) => riga.flussi.includes(flusso)
    && (riga.obbligatori.length > 0 || Object.keys(riga.obbligatoriSe).length > 0));
}

// The page that asks for a field (the first such row), or undefined.
export function paginaCheChiede(campo) {
  return PAGINE.find((riga) => riga.obbligatori.includes(campo) || Object.hasOwn(riga.obbligatoriSe, campo))?.nome;
}

// A row of the field table:
// - `tipo`: "testo" or "bool", what the page may set it to; `valori`: the only values it takes.
// - `iniziale`: its value in a fresh state (absent: none).
// - `segreto`: never shown except as the value of a password input, and gone from the page
//   state as soon as the call that carries it has started.
// - `convalidato`: the service must also have accepted its value.
// - `conferma`: the id of the input where it is typed a second time.
// - `derivato`: set by the controller from other entries, never by the page.
function campo(nome, proprieta = {}) {
  return Object.freeze({
    nome,
    tipo: proprieta.tipo ?? 'testo',
    valori: proprieta.valori ? Object.freeze(proprieta.valori) : null,
    iniziale: proprieta.iniziale,
    segreto: proprieta.segreto === true,
    convalidato: proprieta.convalidato === true,
    conferma: proprieta.conferma ?? null,
    derivato: proprieta.derivato === true,
  });
}

export const CAMPI = Object.freeze([
  campo('lingua'),
  campo('tastiera'),
  campo('fuso'),
  campo('disco'),
  campo('cifratura', { tipo: 'bool' }),
  campo('password_cifratura', { segreto: true, convalidato: true, conferma: 'password_cifratura_conferma' }),
  campo('nome_completo'),
  campo('nome_utente', { convalidato: true }),
  campo('password', { segreto: true, convalidato: true, conferma: 'password_conferma' }),
  campo('accesso_automatico', { tipo: 'bool', iniziale: false }),
  campo('desktop', { valori: ['dms', 'noctalia'], iniziale: 'dms' }),
  campo('tema', { valori: ['scuro', 'chiaro'], iniziale: 'scuro' }),
  campo('meteo', { tipo: 'bool', iniziale: false }),
  campo('posizione_automatica', { tipo: 'bool', iniziale: false }),
  campo('rilevamento_portali', { tipo: 'bool', iniziale: true }),
  campo('controllo_aggiornamenti', { tipo: 'bool', iniziale: true }),
  campo('blocco_spegnimento', { tipo: 'bool', iniziale: true }),
  campo('ssid'),
  campo('password_wifi', { segreto: true }),
  // Whether the chosen network asks for a password, from the network list.
  campo('rete_protetta', { tipo: 'bool', derivato: true }),
]);

const nomi = (filtro) => Object.freeze(CAMPI.filter(filtro).map((c) => c.nome));

// The fields the page may change, and of these the ones that take a boolean.
export const CAMPI_AMMESSI = nomi((c) => !c.derivato);
export const CAMPI_BOOLEANI = nomi((c) => !c.derivato && c.tipo === 'bool');
export const CAMPI_SEGRETI = nomi((c) => c.segreto);
export const CAMPI_VALIDATI = nomi((c) => c.convalidato);
// The entries that bindings may show: every field that is not a secret.
export const CAMPI_VISIBILI = nomi((c) => !c.segreto);

// Field → the only values it takes, for the fields that have such a list.
export const VALORI_AMMESSI = Object.freeze(Object.fromEntries(
  CAMPI.filter((c) => c.valori !== null).map((c) => [c.nome, c.valori])));

// The passwords the user chooses, each typed a second time (and rated): field → the id of its
// confirmation input.
export const CONFERME = Object.freeze(Object.fromEntries(
  CAMPI.filter((c) => c.conferma !== null).map((c) => [c.nome, c.conferma])));
export const CAMPI_PASSWORD = Object.freeze(Object.keys(CONFERME));

export const DATI_INIZIALI = Object.freeze(Object.fromEntries(
  CAMPI.filter((c) => c.iniziale !== undefined).map((c) => [c.nome, c.iniziale])));
