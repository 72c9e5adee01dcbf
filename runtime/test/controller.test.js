import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { codiceErrore } from '../controller.js';
import { paginaCorrente } from '../motore.js';
import { rimandato, svuota, INFO_PRIMO_AVVIO, SISTEMA } from './finti.js';
import { avviato } from './scenari.js';

// Walks the installer to `riepilogo` with a complete, encrypted plan.
async function suRiepilogo(opzioni = {}) {
  const ambiente = await avviato(opzioni);
  const { c } = ambiente;
  await c.azione('avanti');
  await c.cambia('disco', '/dev/sda');
  await c.cambia('password_cifratura', 'segretissima');
  c.conferma('password_cifratura', 'segretissima');
  await c.azione('avanti');
  await c.azione('avanti');
  assert.equal(paginaCorrente(c.stato), 'riepilogo');
  return ambiente;
}

function senzaSegreto(stato, segreto) {
  return !JSON.stringify(stato).includes(segreto);
}

test('failure codes prefer the detail, then the code, then "demone"', () => {
  const casi = [
    [{ codice: 'parametri', dettaglio: 'password_errata' }, 'password_errata'],
    [{ codice: 'parametri', dettaglio: 'Non Codice' }, 'parametri'],
    [{ codice: 'occupato' }, 'occupato'],
    [{ codice: 'X' }, 'demone'],
    ['testo', 'demone'],
    [undefined, 'demone'],
  ];
  for (const [errore, atteso] of casi) assert.equal(codiceErrore(errore), atteso);
});

test('start: theme, texts, handshake and machine information', async () => {
  const { c, finto } = await avviato({ testi: (l) => ({ lingua: l }) });
  const s = c.stato;
  assert.equal(s.connesso, true);
  assert.equal(s.avviso, undefined);
  assert.equal(s.modalita, 'installer');
  assert.equal(s.linguaUI, 'it');
  assert.deepEqual(s.testi, { lingua: 'it' });
  assert.deepEqual([s.dati.lingua, s.dati.tastiera, s.dati.fuso, s.dati.cifratura], ['it_IT', 'it', 'Europe/Rome', true]);
  assert.deepEqual(s.liste.dischi, SISTEMA.dischi);
  assert.deepEqual(s.rete, { connessa: true, pronta: true });
  assert.deepEqual(finto.metodiChiamati(), ['versione', 'info_sistema', 'stato_rete']);
  assert.equal(finto.ascoltatori.size, 1);
  // Starting again keeps the one subscription.
  await c.avvia();
  assert.equal(finto.ascoltatori.size, 1);
});

test('the handshake tries 30 times, one second apart, and a later reconnection connects', async () => {
  for (const fallimenti of [2, 30]) {
    let n = 0;
    let giu = true;
    const pause = [];
    const { c, finto, stati } = await avviato({
      pausa: async (ms) => { pause.push(ms); },
      servizio: {
        versione: () => {
          n++;
          if (giu && n <= fallimenti) throw { codice: 'demone' };
          return { api: 1, installazione: null, modalita: 'installer' };
        },
      },
    });
    const versioni = finto.metodiChiamati().filter((m) => m === 'versione').length;
    assert.ok(stati.some((s) => s.avviso === 'errore-demone' && s.connesso === false));
    if (fallimenti === 2) {
      assert.equal(versioni, 3);
      assert.equal(c.stato.connesso, true);
      assert.equal(c.stato.avviso, undefined);
      assert.deepEqual(pause, [1000, 1000]);
    } else {
      assert.equal(versioni, 30);
      assert.deepEqual(pause.length, 29);
      assert.equal(c.stato.connesso, false);
      assert.equal(c.stato.avviso, 'errore-demone');
      giu = false;
      await c.ricollega();
      assert.equal(c.stato.connesso, true);
      assert.equal(finto.metodiChiamati().filter((m) => m === 'versione').length, 31);
    }
  }
});

test('a job reported by versione at start is resumed', async () => {
  const casi = [
    ['in_corso', 'installazione', true],
    ['riuscita', 'fine', false],
    ['fallita', 'errore', false],
  ];
  for (const [installazione, pagina, inCorso] of casi) {
    const { c, finto } = await avviato({ servizio: { versione: () => ({ api: 1, installazione, modalita: 'installer' }) } });
    assert.equal(paginaCorrente(c.stato), pagina, installazione);
    assert.equal(c.stato.inCorso, inCorso, installazione);
    if (installazione === 'riuscita') assert.equal(c.stato.avanzamento, 100);
    if (installazione === 'fallita') assert.equal(c.stato.errore.codice, 'archinstall');
    assert.ok(!finto.metodiChiamati().includes('stato_rete'), installazione);
  }
});

test('another protocol or the other mode is refused with "protocollo"', async () => {
  for (const versione of [{ api: 2, installazione: null, modalita: 'installer' }, { api: 1, installazione: null, modalita: 'primo-avvio' }]) {
    const { c, finto } = await avviato({ servizio: { versione: () => versione } });
    assert.equal(c.stato.avviso, 'errore-protocollo');
    assert.equal(c.stato.connesso, false);
    assert.ok(!finto.metodiChiamati().includes('info_sistema'));
  }
});

test('a blocking readiness check leads to the error page and installa is never sent', async () => {
  for (const [id, codice] of [['uefi', 'bios'], ['ram', 'ram']]) {
    const { c, finto } = await avviato({
      servizio: { info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'disco_adatto', esito: 'avviso' }, { id, esito: 'blocca' }] }) },
    });
    assert.equal(paginaCorrente(c.stato), 'errore');
    assert.equal(c.stato.errore.codice, codice);
    for (const a of ['installa', 'avanti', 'indietro']) await c.azione(a);
    assert.ok(!finto.metodiChiamati().includes('installa'));
    assert.ok(!finto.metodiChiamati().includes('stato_rete'));
  }
});

test('two installa clicks send one request; the secret is gone before it returns; an early esito is kept', async () => {
  const risposta = rimandato();
  const { c, finto, stati } = await suRiepilogo({ servizio: { installa: () => risposta.promessa } });
  const primo = c.azione('installa');
  const secondo = c.azione('installa');
  await svuota();
  const installa = finto.chiamate.filter((x) => x.metodo === 'installa');
  assert.equal(installa.length, 1);
  assert.equal(installa[0].parametri.password_cifratura, 'segretissima');
  assert.equal(installa[0].parametri.cifratura, true);
  assert.ok(!('ssid' in installa[0].parametri));
  assert.equal(paginaCorrente(c.stato), 'installazione');
  assert.ok(senzaSegreto(c.stato, 'segretissima'));
  finto.emetti({ evento: 'avanzamento', fase: 'pacchetti', percento: 142, messaggio: 'm' });
  assert.equal(c.stato.avanzamento, 100);
  finto.emetti({ evento: 'avanzamento', fase: 'pacchetti', percento: 'tanto' });
  assert.deepEqual([c.stato.avanzamento, c.stato.fase, c.stato.messaggio], [0, 'pacchetti', '']);
  finto.emetti({ evento: 'esito', ok: true });
  assert.equal(paginaCorrente(c.stato), 'fine');
  risposta.risolvi({});
  await Promise.all([primo, secondo]);
  assert.equal(paginaCorrente(c.stato), 'fine');
  assert.equal(c.stato.inCorso, false);
  assert.equal(c.stato.avanzamento, 100);
});

test('a failed esito carries the phase, message and log tail to the error page', async () => {
  const { c, finto } = await suRiepilogo();
  await c.azione('installa');
  finto.emetti({ evento: 'esito', ok: false, codice: 'archinstall', fase: 'pacchetti', messaggio: 'errore-archinstall', coda_log: ['a', 'b'] });
  assert.deepEqual(c.stato.errore, { codice: 'archinstall', fase: 'pacchetti', messaggio: 'errore-archinstall', coda_log: ['a', 'b'] });
  finto.emetti({ evento: 'esito', ok: false, coda_log: 'non una lista' });
  assert.deepEqual(c.stato.errore.coda_log, ['a', 'b'], 'an event on another page changes nothing');
});

test('a lost installa answer is reconciled through versione', async () => {
  const casi = [
    // [installa rejects with, versione answer (or a rejection), expected page, expected extra]
    [{ codice: 'demone' }, { api: 1, installazione: 'in_corso', modalita: 'installer' }, 'installazione', (s) => s.inCorso === true],
    [{ codice: 'occupato' }, { api: 1, installazione: 'riuscita', modalita: 'installer' }, 'fine', (s) => s.avanzamento === 100],
    [{ codice: 'demone' }, { api: 1, installazione: null, modalita: 'installer' }, 'errore', (s) => s.errore.codice === 'demone'],
    [{ codice: 'parametri', dettaglio: 'disco_non_trovato' }, null, 'errore', (s) => s.errore.codice === 'disco_non_trovato'],
    [{ codice: 'demone' }, { rifiuta: { codice: 'demone' } }, 'installazione', (s) => s.connesso === false && s.avviso === 'errore-demone'],
  ];
  for (const [rifiuto, versione, pagina, controlla] of casi) {
    let dopoInstalla = false;
    const { c, finto } = await suRiepilogo({
      servizio: {
        installa: () => { dopoInstalla = true; throw rifiuto; },
        versione: () => {
          if (!dopoInstalla) return { api: 1, installazione: null, modalita: 'installer' };
          if (versione?.rifiuta) throw versione.rifiuta;
          return versione;
        },
      },
    });
    await c.azione('installa');
    assert.equal(finto.metodiChiamati().filter((m) => m === 'installa').length, 1);
    assert.equal(paginaCorrente(c.stato), pagina, JSON.stringify(rifiuto));
    assert.ok(controlla(c.stato), JSON.stringify(c.stato.errore ?? c.stato.avviso));
    assert.ok(senzaSegreto(c.stato, 'segretissima'));
  }
});

test('actions not allowed, unknown fields and a plan that is not complete send nothing', async () => {
  const { c, finto } = await avviato();
  const prima = finto.chiamate.length;
  for (const a of ['installa', 'concludi', 'riavvia', 'salva-log', 'crea_account', 'info_sistema', '', 'connetti']) await c.azione(a);
  const stato = c.stato;
  await c.cambia('hostname', 'pc');
  await c.cambia('cifratura', 'true');
  await c.cambia('desktop', 'gnome');
  await c.cambia('lingua', 7);
  assert.equal(c.stato, stato);
  assert.equal(finto.chiamate.length, prima);

  // On riepilogo, a confirmation that differs keeps installa from being sent.
  const r = await suRiepilogo();
  r.c.conferma('password_cifratura', 'diversa');
  await r.c.azione('installa');
  assert.ok(!r.finto.metodiChiamati().includes('installa'));
  r.c.conferma('password_cifratura', 'segretissima');
  await r.c.azione('installa');
  assert.ok(r.finto.metodiChiamati().includes('installa'));
});

test('validation answers that come back in reverse order leave the newest verdict', async () => {
  const risposte = {};
  const { c } = await avviato({
    info: INFO_PRIMO_AVVIO,
    servizio: { valida: ({ valore }) => { risposte[valore] = rimandato(); return risposte[valore].promessa; } },
  });
  const primo = c.cambia('nome_utente', 'root');
  const secondo = c.cambia('nome_utente', 'ada');
  risposte.ada.risolvi({ ok: true });
  await secondo;
  risposte.root.risolvi({ ok: false, codice: 'nome_utente_riservato' });
  await primo;
  assert.equal(c.stato.validazioni.nome_utente, true);
  assert.equal(c.stato.errori.nome_utente, undefined);
  const terzo = c.cambia('nome_utente', 'bin');
  assert.equal(c.stato.validazioni.nome_utente, false);
  assert.equal(c.stato.errori.nome_utente, undefined, 'still pending');
  risposte.bin.risolvi({ ok: false });
  await terzo;
  assert.equal(c.stato.errori.nome_utente, 'parametri');
});

test('the full name suggests a user name, never over one the user typed, and drops stale answers', async () => {
  // Steps: ['nome', full name] types the full name, whose suggestion waits for the test;
  // ['utente', name] types the user name; ['risposta', full name] lets that suggestion arrive;
  // ['rifiuta', full name] fails it.
  const casi = [
    ['a suggestion fills an empty user name and is validated',
      [['nome', 'Ada Lovelace'], ['risposta', 'Ada Lovelace']],
      { utente: 'ada', verdetto: true, errore: undefined, validati: ['ada'] }],
    ['a refused suggestion shows its error like a typed name',
      [['nome', 'Root Beer'], ['risposta', 'Root Beer']],
      { utente: 'root', verdetto: false, errore: 'nome_utente_riservato', validati: ['root'] }],
    ['a typed user name is kept',
      [['utente', 'grace'], ['nome', 'Ada'], ['risposta', 'Ada']],
      { utente: 'grace', verdetto: true, errore: undefined, validati: ['grace'] }],
    ['a user name typed while the suggestion is on its way is kept',
      [['nome', 'Ada'], ['utente', 'grace'], ['risposta', 'Ada']],
      { utente: 'grace', verdetto: true, errore: undefined, validati: ['grace'] }],
    ['a suggestion overtaken by a newer full name is dropped, arriving last',
      [['nome', 'Ada'], ['nome', 'Bea'], ['risposta', 'Bea'], ['risposta', 'Ada']],
      { utente: 'bea', verdetto: true, errore: undefined, validati: ['bea'] }],
    ['a suggestion overtaken by a newer full name is dropped, arriving first',
      [['nome', 'Ada'], ['nome', 'Bea'], ['risposta', 'Ada'], ['risposta', 'Bea']],
      { utente: 'bea', verdetto: true, errore: undefined, validati: ['bea'] }],
    ['a suggestion replaces the previous suggestion',
      [['nome', 'Ada'], ['risposta', 'Ada'], ['nome', 'Bea Rossi'], ['risposta', 'Bea Rossi']],
      { utente: 'bea', verdetto: true, errore: undefined, validati: ['ada', 'bea'] }],
    ['a user name typed over a suggestion is kept afterwards',
      [['nome', 'Ada'], ['risposta', 'Ada'], ['utente', 'grace'], ['nome', 'Bea'], ['risposta', 'Bea']],
      { utente: 'grace', verdetto: true, errore: undefined, validati: ['ada', 'grace'] }],
    ['a user name emptied by the user takes the next suggestion',
      [['nome', 'Ada'], ['utente', 'grace'], ['utente', ''], ['risposta', 'Ada']],
      { utente: 'ada', verdetto: true, errore: undefined, validati: ['grace', '', 'ada'] }],
    ['a failed suggestion changes nothing and shows no banner',
      [['nome', 'Ada'], ['rifiuta', 'Ada']],
      { utente: undefined, verdetto: undefined, errore: undefined, validati: [] }],
  ];
  for (const [nome, passi, atteso] of casi) {
    const attese = {};
    const { c, finto } = await avviato({
      info: INFO_PRIMO_AVVIO,
      servizio: {
        valida: ({ campo, valore }) => {
          if (campo === 'nome_completo') {
            attese[valore] = rimandato();
            return attese[valore].promessa;
          }
          return valore === 'root' ? { ok: false, codice: 'nome_utente_riservato' } : { ok: valore !== '' };
        },
      },
    });
    await c.azione('avanti');
    const inCorso = [];
    for (const [passo, valore] of passi) {
      if (passo === 'nome') inCorso.push(c.cambia('nome_completo', valore));
      else if (passo === 'utente') await c.cambia('nome_utente', valore);
      else if (passo === 'risposta') attese[valore].risolvi({ ok: true, suggerimento: valore.split(' ')[0].toLowerCase() });
      else attese[valore].rifiuta({ codice: 'demone' });
      await svuota();
    }
    await Promise.all(inCorso);
    const valide = finto.chiamate.filter((x) => x.metodo === 'valida');
    assert.deepEqual(
      valide.filter((x) => x.parametri.campo === 'nome_completo').map((x) => x.parametri.valore),
      passi.filter(([passo]) => passo === 'nome').map(([, valore]) => valore),
      nome,
    );
    assert.deepEqual(valide.filter((x) => x.parametri.campo === 'nome_utente').map((x) => x.parametri.valore), atteso.validati, nome);
    assert.equal(c.stato.dati.nome_utente, atteso.utente, nome);
    assert.equal(c.stato.validazioni.nome_utente, atteso.verdetto, nome);
    assert.equal(c.stato.errori?.nome_utente, atteso.errore, nome);
    assert.equal(c.stato.avviso, undefined, nome);
  }
});

test('password fields are rated, and turning encryption off removes the password and its confirmation', async () => {
  const { c, finto } = await avviato();
  await c.cambia('password_cifratura', 'segretissima');
  c.conferma('password_cifratura', 'segretissima');
  assert.deepEqual(finto.chiamate.filter((x) => x.metodo === 'valida').at(-1).parametri, { campo: 'password', valore: 'segretissima' });
  assert.equal(c.stato.robustezza.password_cifratura, 'robusta');
  assert.equal(c.stato.validazioni.password_cifratura, true);
  await c.cambia('cifratura', false);
  assert.ok(senzaSegreto(c.stato, 'segretissima'));
  assert.equal(c.stato.validazioni.password_cifratura, false);
});

test('connetti: the Wi-Fi password leaves the state before the answer; a wrong one is the field\'s error, other refusals a banner', async () => {
  const casi = [
    // [the refusal, the banner, the password field's error]
    [{ codice: 'parametri', dettaglio: 'password_errata' }, undefined, 'password_errata'],
    [{ codice: 'parametri', dettaglio: 'connessione_scaduta' }, 'errore-connessione_scaduta', undefined],
    [{ codice: 'demone' }, 'errore-demone', undefined],
  ];
  for (const [rifiuto, avviso, errore] of casi) {
    const risposta = rimandato();
    const { c, finto } = await avviato({
      servizio: {
        stato_rete: () => ({ connessa: false, pronta: false }),
        reti: () => [{ ssid: 'Casa', segnale: 70, protetta: true, attiva: false }],
        connetti: () => risposta.promessa,
      },
    });
    await c.azione('avanti');
    await c.azione('avanti');
    assert.equal(paginaCorrente(c.stato), 'rete');
    await c.cambia('ssid', 'Casa');
    assert.equal(c.stato.dati.rete_protetta, true);
    await c.cambia('password_wifi', 'chiave-wifi');
    const fatto = c.azione('connetti');
    await svuota();
    assert.deepEqual(finto.chiamate.find((x) => x.metodo === 'connetti').parametri, { ssid: 'Casa', password: 'chiave-wifi' });
    assert.ok(senzaSegreto(c.stato, 'chiave-wifi'));
    risposta.rifiuta(rifiuto);
    await fatto;
    assert.equal(c.stato.avviso, avviso, rifiuto.dettaglio ?? rifiuto.codice);
    assert.equal(c.stato.errori.password_wifi, errore, rifiuto.dettaglio ?? rifiuto.codice);
    assert.equal(c.puoRiprovare(), false, 'the password is gone: nothing to repeat');
    assert.equal(c.stato.operazione, undefined);
    if (errore) {
      // Typing the password again, or choosing another network, takes the error away.
      await c.cambia('password_wifi', 'altra');
      assert.equal(c.stato.errori.password_wifi, undefined);
    }
  }
});

test('the interface follows the chosen language where the theme speaks it, and stays as it is otherwise', async () => {
  const richieste = [];
  const { c } = await avviato({ testi: (l) => { richieste.push(l); return { lingua: l }; } });
  const passi = [
    // [the language chosen, the interface language after it]
    ['en_US', 'en'],
    ['de_DE', 'en'],
    ['it_IT', 'it'],
    ['es_ES', 'it'],
    ['fr_FR', 'it'],
  ];
  for (const [lingua, interfaccia] of passi) {
    await c.cambia('lingua', lingua);
    assert.equal(c.stato.dati.lingua, lingua);
    assert.equal(c.stato.linguaUI, interfaccia, lingua);
    assert.equal(c.stato.testi.lingua, interfaccia, lingua);
  }
  assert.deepEqual(richieste, ['it', 'en', 'it'], 'texts are fetched only for a language the theme speaks');
});

test('a network list that arrives after leaving rete does not bring it back', async () => {
  const lista = rimandato();
  const { c } = await avviato({
    servizio: { stato_rete: () => ({ connessa: false, pronta: false }), reti: () => lista.promessa },
  });
  await c.azione('avanti');
  const arrivo = c.azione('avanti');
  await svuota();
  assert.equal(paginaCorrente(c.stato), 'rete');
  await c.azione('indietro');
  assert.equal(paginaCorrente(c.stato), 'lingua');
  lista.risolvi([{ ssid: 'Lontana', segnale: 10, protetta: false, attiva: false }]);
  await arrivo;
  assert.equal(paginaCorrente(c.stato), 'lingua');
  assert.deepEqual(c.stato.liste.reti.map((r) => r.ssid), ['Lontana']);
});

test('a service lost mid-way: ricollega starts again, with a fresh state or on the running job', async () => {
  for (const installazione of [null, 'in_corso']) {
    let perso = false;
    let rifiutiRete = 0;
    const { c } = await avviato({
      servizio: {
        versione: () => ({ api: 1, installazione: perso ? installazione : null, modalita: 'installer' }),
        stato_rete: () => {
          if (perso && rifiutiRete++ === 0) throw { codice: 'demone' };
          return { connessa: false, pronta: false };
        },
      },
    });
    await c.azione('avanti');
    await c.azione('avanti');
    await c.cambia('tastiera', 'us');
    perso = true;
    await c.ricollega();
    assert.equal(c.stato.connesso, false);
    assert.equal(c.stato.avviso, 'errore-demone');
    await c.ricollega();
    assert.equal(c.stato.connesso, true);
    assert.equal(c.stato.avviso, undefined);
    assert.equal(c.stato.dati.tastiera, 'it');
    assert.equal(paginaCorrente(c.stato), installazione === null ? 'benvenuto' : 'installazione');
    assert.equal(c.stato.inCorso, installazione !== null);
  }
});

test('first boot: an account is created once; a failed reboot lets concludi repeat only the reboot', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    let riavvio = () => { throw { codice: 'interno' }; };
    const { c, finto } = await avviato({ info: INFO_PRIMO_AVVIO, servizio: { riavvia: () => riavvio() } });
    assert.deepEqual(finto.metodiChiamati(), ['versione', 'info_sistema']);
    await c.azione('avanti');
    await c.cambia('nome_completo', 'Ada Lovelace');
    await c.cambia('nome_utente', 'ada');
    await c.cambia('password', 'segreta-utente');
    c.conferma('password', 'segreta-utente');
    for (let i = 0; i < 4; i++) await c.azione('avanti');
    assert.equal(paginaCorrente(c.stato), 'pronto');
    const inizio = finto.chiamate.length;
    await c.azione('concludi');
    assert.deepEqual(finto.metodiChiamati().slice(inizio), ['crea_account', 'applica_preferenze', 'concludi', 'riavvia']);
    assert.equal(finto.chiamate[inizio].parametri.password, 'segreta-utente');
    assert.ok(senzaSegreto(c.stato, 'segreta-utente'));
    assert.equal(c.stato.completato, true);
    assert.equal(c.stato.inCorso, false);
    assert.equal(c.stato.avviso, 'errore-interno');

    // The reboot never answers: the 10 s timer ends the wait.
    riavvio = () => new Promise(() => {});
    const secondo = c.azione('concludi');
    await svuota();
    assert.deepEqual(finto.metodiChiamati().slice(inizio + 4), ['riavvia']);
    mock.timers.tick(9999);
    await svuota();
    assert.equal(c.stato.inCorso, true);
    mock.timers.tick(1);
    await secondo;
    assert.equal(c.stato.inCorso, false);
    assert.equal(c.stato.avviso, 'errore-demone');

    // Once completed no field can change, even after going back.
    await c.azione('indietro');
    const stato = c.stato;
    await c.cambia('nome_utente', 'altro');
    assert.equal(c.stato.dati.nome_utente, 'ada');
    assert.equal(stato.dati.nome_utente, 'ada');

    riavvio = () => ({});
    await c.azione('concludi');
    assert.deepEqual(finto.metodiChiamati().slice(inizio + 5), ['riavvia']);
    assert.equal(c.stato.inCorso, true);
  } finally {
    mock.timers.reset();
  }
});

test('first boot after a service restart: a forgotten account is created again', async () => {
  for (const passo of ['applica_preferenze', 'concludi']) {
    let dimenticato = false;
    const { c, finto } = await avviato({
      info: INFO_PRIMO_AVVIO,
      servizio: { [passo]: () => { if (dimenticato) throw { codice: 'parametri', dettaglio: 'account_mancante' }; return {}; } },
    });
    await c.azione('avanti');
    await c.cambia('nome_completo', 'Ada');
    await c.cambia('nome_utente', 'ada');
    await c.cambia('password', 'prima-password');
    for (let i = 0; i < 4; i++) await c.azione('avanti');
    // The first attempt creates the account, then fails later on.
    finto.chiamate.length = 0;
    dimenticato = true;
    await c.azione('concludi');
    assert.equal(paginaCorrente(c.stato), 'account', passo);
    assert.equal(c.stato.avviso, 'errore-account_mancante');
    assert.equal(c.stato.inCorso, false);
    assert.equal(c.stato.completato, undefined);
    dimenticato = false;
    await c.cambia('password', 'seconda-password');
    for (let i = 0; i < 4; i++) await c.azione('avanti');
    finto.chiamate.length = 0;
    await c.azione('concludi');
    assert.deepEqual(finto.metodiChiamati(), ['crea_account', 'applica_preferenze', 'concludi', 'riavvia'], passo);
    assert.equal(finto.chiamate[0].parametri.password, 'seconda-password');
  }
});

test('events are ignored in first boot and on pages where they do not belong', async () => {
  const primo = await avviato({ info: INFO_PRIMO_AVVIO });
  const prima = primo.stati.length;
  primo.finto.emetti({ evento: 'esito', ok: true });
  primo.finto.emetti({ evento: 'avanzamento', percento: 5 });
  assert.equal(primo.stati.length, prima);
  const inst = await avviato();
  const s = inst.c.stato;
  for (const e of [{ evento: 'avanzamento', percento: 5 }, { evento: 'esito', ok: true }, { evento: 'altro' }, null, 'x']) inst.finto.emetti(e);
  assert.equal(inst.c.stato, s);
});

test('salva-log stores where the logs went and shows no banner; saving again forgets the earlier success', async () => {
  let riesce = true;
  const { c } = await avviato({
    servizio: {
      info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }),
      salva_log: () => { if (!riesce) throw { codice: 'parametri', dettaglio: 'nessun_supporto' }; return { percorso: '/run/lumora/supporto' }; },
    },
  });
  await c.azione('salva-log');
  assert.equal(c.stato.logSalvato, '/run/lumora/supporto');
  assert.equal(c.stato.avviso, undefined);
  riesce = false;
  await c.azione('salva-log');
  assert.equal(c.stato.logSalvato, undefined);
  assert.equal(c.stato.avviso, 'errore-nessun_supporto');
  assert.equal(c.puoRiprovare(), true, 'the export can be tried again');
});
