// Where the wizard goes: forward and back through a whole installer flow, an outcome that
// arrives on the summary page, and where a failure while concluding leaves the user.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { avanti, creaStato, indietro, paginaCorrente } from '../motore.js';
import { INFO_INSTALLER, INFO_PRIMO_AVVIO } from './finti.js';
import { avviato, finoA, concludeConAccount } from './scenari.js';

const INSTALLER = INFO_INSTALLER.pagine;

test('forward and back over the installer flow, with the network ready or not', () => {
  // From each page: where Back and Continue lead (the same page when nothing changes).
  const casi = [
    // [page, network ready, back, forward]
    ['benvenuto', false, 'benvenuto', 'lingua'],
    ['benvenuto', true, 'benvenuto', 'lingua'],
    ['lingua', false, 'benvenuto', 'rete'],
    ['lingua', true, 'benvenuto', 'disco'],
    ['rete', false, 'lingua', 'rete'],
    ['rete', true, 'lingua', 'disco'],
    ['disco', false, 'rete', 'riepilogo'],
    ['disco', true, 'lingua', 'riepilogo'],
    ['riepilogo', false, 'disco', 'installazione'],
    ['riepilogo', true, 'disco', 'installazione'],
    ['installazione', true, 'installazione', 'installazione'],
    ['fine', true, 'fine', 'fine'],
  ];
  for (const [pagina, pronta, dietro, davanti] of casi) {
    const s = { ...creaStato(INSTALLER), indice: INSTALLER.indexOf(pagina), rete: { pronta } };
    const nome = `${pagina}, network ${pronta ? 'ready' : 'not ready'}`;
    assert.equal(paginaCorrente(indietro(s)), dietro, `${nome}: back`);
    assert.equal(paginaCorrente(avanti(s)), davanti, `${nome}: forward`);
  }
});

test('an outcome that arrives while the summary is shown ends the wait', async () => {
  const casi = [
    [{ evento: 'esito', ok: true }, 'fine', (s) => s.avanzamento === 100 && s.inCorso === false],
    [{ evento: 'esito', ok: false, fase: 'pacchetti', messaggio: 'm', coda_log: ['riga'] }, 'errore',
      (s) => s.errore.codice === 'archinstall' && s.errore.fase === 'pacchetti'],
  ];
  for (const [evento, pagina, controlla] of casi) {
    const { c, finto } = await avviato();
    await finoA(c, 'disco');
    await c.cambia('disco', '/dev/sda');
    await c.cambia('cifratura', false);
    await finoA(c, 'riepilogo');
    finto.emetti(evento);
    assert.equal(paginaCorrente(c.stato), pagina, JSON.stringify(evento));
    assert.ok(controlla(c.stato), JSON.stringify(evento));
  }
});

test('a failure while concluding keeps the user on pronto, unless the service forgot the account', async () => {
  const casi = [
    // [failing method, rejection, page afterwards, banner]
    ['crea_account', { codice: 'parametri', dettaglio: 'nome_utente_riservato' }, 'pronto', 'errore-nome_utente_riservato'],
    ['crea_account', { codice: 'parametri', dettaglio: 'account_mancante' }, 'pronto', 'errore-account_mancante'],
    ['applica_preferenze', { codice: 'interno' }, 'pronto', 'errore-interno'],
    ['applica_preferenze', { codice: 'demone' }, 'pronto', 'errore-demone'],
    ['concludi', { codice: 'interno' }, 'pronto', 'errore-interno'],
    ['riavvia', { codice: 'parametri', dettaglio: 'account_mancante' }, 'pronto', 'errore-account_mancante'],
    ['applica_preferenze', { codice: 'parametri', dettaglio: 'account_mancante' }, 'account', 'errore-account_mancante'],
    ['concludi', { codice: 'parametri', dettaglio: 'account_mancante' }, 'account', 'errore-account_mancante'],
  ];
  for (const [metodo, rifiuto, pagina, avviso] of casi) {
    const nome = `${metodo} ${rifiuto.dettaglio ?? rifiuto.codice}`;
    const { c } = await avviato({ info: INFO_PRIMO_AVVIO, servizio: { [metodo]: () => { throw rifiuto; } } });
    await concludeConAccount(c);
    assert.equal(paginaCorrente(c.stato), pagina, nome);
    assert.equal(c.stato.avviso, avviso, nome);
    assert.equal(c.stato.inCorso, false, nome);
    assert.equal(c.stato.operazione, undefined, nome);
  }
});
