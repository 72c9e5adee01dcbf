// The user's entries on the account and disk pages, in the whole runtime, typed into the page:
// a password's strength, its verdict and Continue, an error that belongs to one field, and
// leaving a field. The service below judges as the real one does: `valuta_password` needs the
// password, a reserved user name and a short password are refused with their codes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rimandato, svuota, INFO_INSTALLER, INFO_PRIMO_AVVIO } from './finti.js';
import { applicazione, finoA } from './scenari.js';
import { banner, lascia, premi, primario, scrivi, visibile } from './utente.js';

const PAGINE = {
  account: `<h1>Account</h1>
    <input id="nome_completo" data-campo="nome_completo">
    <input id="nome_utente" data-campo="nome_utente"><p id="errore_nome_utente" role="alert" data-errore="nome_utente"></p>
    <input id="password" data-campo="password"><input id="password_conferma">
    <div role="status"><p id="forza" data-robustezza="password"></p></div>`,
  disco: `<h1>Disco</h1>
    <ul data-lista="dischi"><template><li><button id="disco" data-scelta="disco=percorso"><span data-voce="nome"></span></button></li></template></ul>
    <button id="cifratura" role="switch" data-campo="cifratura">Cifratura</button>
    <input id="password_cifratura" data-campo="password_cifratura"><input id="password_cifratura_conferma">
    <div role="status"><p id="forza" data-robustezza="password_cifratura"></p></div>`,
};

const TESTI = () => ({
  'password-debole': 'Debole', 'password-robusta': 'Robusta', 'errore-nome_utente_riservato': 'Nome riservato',
  'errore-parametri': 'Richiesta non valida', 'errore-demone': 'Il servizio non risponde',
});

function servizioReale(altro = {}) {
  return {
    valida: ({ campo, valore }) => {
      if (campo === 'nome_utente' && valore === 'root') return { ok: false, codice: 'nome_utente_riservato' };
      if (campo === 'password' && valore.length < 8) return { ok: false, codice: 'password_corta' };
      return { ok: true };
    },
    valuta_password: (parametri) => {
      if (typeof parametri?.password !== 'string' || parametri.password === '') throw { codice: 'parametri' };
      return { livello: parametri.password.length >= 16 ? 'robusta' : 'debole' };
    },
    ...altro,
  };
}

// The page where a password is typed, with everything else on it filled in by the user.
const PAGINE_PASSWORD = [
  ['account', INFO_PRIMO_AVVIO, 'password', async (doc) => {
    await scrivi(doc.getElementById('nome_completo'), 'Ada Lovelace');
    await scrivi(doc.getElementById('nome_utente'), 'ada');
  }],
  ['disco', INFO_INSTALLER, 'password_cifratura', async (doc) => {
    await premi(doc.getElementById('disco'));
    // A laptop: encryption is proposed already.
    assert.equal(doc.getElementById('cifratura').getAttribute('aria-checked'), 'true');
  }],
];

async function sullaPagina(pagina, info, servizio) {
  const app = await applicazione({ info, pagine: PAGINE, testi: TESTI, servizio });
  await finoA(app.controller, pagina);
  await svuota(50);
  return app;
}

test('a password typed twice shows its strength and enables Continue', async () => {
  for (const [pagina, info, campo, compila] of PAGINE_PASSWORD) {
    const { doc, finto } = await sullaPagina(pagina, info, servizioReale());
    await compila(doc);
    await scrivi(doc.getElementById(campo), 'una-password-lunga');
    await scrivi(doc.getElementById(`${campo}_conferma`), 'una-password-lunga');
    assert.equal(doc.getElementById('forza').textContent, 'Robusta', pagina);
    assert.equal(visibile(banner(doc)), false, `${pagina}: ${banner(doc).textContent}`);
    assert.equal(primario(doc).disabled, false, pagina);
    assert.deepEqual(finto.chiamate.filter((x) => x.metodo === 'valuta_password').map((x) => x.parametri),
      [{ password: 'una-password-lunga' }], pagina);
  }
});

test('a strength answer for an older password is never shown for the newer one', async () => {
  for (const [pagina, info, campo, compila] of PAGINE_PASSWORD) {
    for (const ordine of [['older', 'newer'], ['newer', 'older']]) {
      const nome = `${pagina}, ${ordine.join(' then ')}`;
      const risposte = [];
      const { doc } = await sullaPagina(pagina, info, servizioReale({
        valuta_password: () => { const r = rimandato(); risposte.push(r); return r.promessa; },
      }));
      await compila(doc);
      const forza = doc.getElementById('forza');
      // Everything the strength element ever says, as a screen reader would hear it.
      const detti = [];
      new doc.defaultView.MutationObserver(() => detti.push(forza.textContent))
        .observe(forza, { childList: true, characterData: true, subtree: true });
      await scrivi(doc.getElementById(campo), 'breve-pw');
      await scrivi(doc.getElementById(campo), 'una-password-molto-lunga');
      assert.equal(risposte.length, 2, nome);
      const livelli = { older: [risposte[0], 'debole'], newer: [risposte[1], 'robusta'] };
      for (const quale of ordine) {
        const [risposta, livello] = livelli[quale];
        risposta.risolvi({ livello });
        await svuota(50);
        assert.notEqual(forza.textContent, 'Debole', `${nome}: after the ${quale} answer`);
      }
      assert.equal(forza.textContent, 'Robusta', nome);
      assert.ok(!detti.includes('Debole'), `${nome}: said ${detti}`);
    }
  }
});

test('leaving a field sends nothing again and Continue stays enabled', async () => {
  for (const [pagina, info, campo, compila] of PAGINE_PASSWORD) {
    // Once the page is complete the service takes its time: a new check would leave Continue off.
    let lento = false;
    const reale = servizioReale();
    const { doc, finto } = await sullaPagina(pagina, info, {
      ...reale,
      valida: (p) => (lento ? new Promise(() => {}) : reale.valida(p)),
      valuta_password: (p) => (lento ? new Promise(() => {}) : reale.valuta_password(p)),
    });
    await compila(doc);
    await scrivi(doc.getElementById(campo), 'una-password-lunga');
    await scrivi(doc.getElementById(`${campo}_conferma`), 'una-password-lunga');
    assert.equal(primario(doc).disabled, false, pagina);
    lento = true;
    const prima = finto.chiamate.length;
    for (const input of doc.querySelectorAll('#pagina input')) {
      await lascia(input);
      assert.equal(primario(doc).disabled, false, `${pagina}: after leaving ${input.id}`);
    }
    assert.deepEqual(finto.metodiChiamati().slice(prima), [], pagina);
    assert.equal(doc.getElementById('forza').textContent, 'Robusta', pagina);
  }
});

test('a field\'s error stays, with Continue off, until that field changes', async () => {
  const { doc } = await sullaPagina('account', INFO_PRIMO_AVVIO, servizioReale());
  const errore = doc.getElementById('errore_nome_utente');
  await scrivi(doc.getElementById('nome_utente'), 'root');
  await lascia(doc.getElementById('nome_utente'));
  const mostrato = () => visibile(errore) && errore.textContent.includes('Nome riservato');
  assert.ok(mostrato());
  // Every other field of the page, typed and left.
  const altri = [['nome_completo', 'Ada Lovelace'], ['password', 'una-password-lunga'], ['password_conferma', 'una-password-lunga']];
  for (const [id, testo] of altri) {
    await scrivi(doc.getElementById(id), testo);
    await lascia(doc.getElementById(id));
    assert.ok(mostrato(), `after ${id}: "${errore.textContent}"`);
    assert.equal(doc.getElementById('nome_utente').getAttribute('aria-invalid'), 'true', `after ${id}`);
    assert.equal(primario(doc).disabled, true, `after ${id}`);
  }
  await scrivi(doc.getElementById('nome_utente'), 'ada');
  assert.equal(visibile(errore), false);
  assert.equal(primario(doc).disabled, false);
});
