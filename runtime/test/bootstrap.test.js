import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { caricaRisorsa } from '../bootstrap.js';
import { rimandato, svuota, INFO_INSTALLER, SISTEMA } from './finti.js';
import { applicazione as avviataNellaShell, SHELL } from './scenari.js';

const PAGINE = {
  benvenuto: '<h1 data-testo="benvenuto-titolo">Benvenuto</h1><img id="logo" src="risorse/logo.png">',
  lingua: '<h1>Lingua</h1><input id="campo" data-campo="lingua">',
  riepilogo: '<h1>Riepilogo</h1>',
  installazione: '<h1>Installazione</h1><progress data-avanzamento></progress>',
  fine: '<h1>Fine</h1>',
  errore: '<h1>Errore</h1><p data-errore="esito"></p><p id="titolo-errore" data-testo="errore-titolo" data-arg-codice="errore"></p>'
    + '<p id="salvati" data-mostra-se="log_salvato" data-testo="log-salvato"></p>',
  rete: '<h1>Rete</h1>',
  disco: '<h1>Disco</h1>',
  proprio: '<header class="marchio">mio</header><h1>Proprio</h1><footer class="navigazione">mia</footer>',
};

// A loader over the table above; a page can be made to fail or to wait for the test.
function caricatore() {
  const richieste = [];
  const guasti = new Set();
  const attese = new Map();
  const carica = async (url) => {
    richieste.push(url);
    const nome = url.replace('lumora://tema/pagine/', '').replace('.html', '');
    if (attese.has(nome)) await attese.get(nome);
    if (guasti.has(nome)) throw { codice: 'template' };
    return PAGINE[nome];
  };
  return { carica, richieste, guasti, attese };
}

async function applicazione({ info = INFO_INSTALLER, servizio, testi = () => ({}) } = {}) {
  const loader = caricatore();
  let compito = null;
  const { dom, doc, finto, controller } = await avviataNellaShell({
    info, servizio, testi, carica: loader.carica,
    pianifica: (f, ms) => { assert.equal(ms, 1000); compito = f; },
  });
  const id = (x) => doc.getElementById(x);
  const tick = async () => { await compito(); await svuota(50); };
  return { dom, doc, finto, loader, controller, id, tick };
}

test('the shell document holds its parts in order', () => {
  const doc = new JSDOM(SHELL).window.document;
  assert.equal(doc.documentElement.lang, 'it');
  const testa = [...doc.head.children].map((e) => e.outerHTML.replace(/>.*$/s, '>'));
  assert.deepEqual(testa, [
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<title>',
    '<link rel="stylesheet" href="lumora://tema/stile.css">',
    '<link rel="stylesheet" href="runtime.css">',
    '<script type="module" src="avvio.js">',
  ]);
  assert.deepEqual([...doc.body.children].map((e) => `${e.localName}#${e.id}`),
    ['header#marchio-runtime', 'aside#avvisi-runtime', 'main#pagina', 'footer#navigazione-runtime']);
  assert.equal(doc.getElementById('stato-runtime').textContent, 'Avvio di Lumora…');
  assert.equal(doc.getElementById('riprova-runtime').getAttribute('aria-label'), 'Riprova');
  const bottoni = [...doc.querySelectorAll('#navigazione-runtime > *')].map((e) => [e.getAttribute('data-azione'), e.getAttribute('data-testo'), e.hasAttribute('data-puntini'), e.hasAttribute('disabled')]);
  assert.deepEqual(bottoni, [['indietro', 'indietro', false, true], [null, null, true, false], ['avanti', 'continua', false, true]]);
  assert.deepEqual([...doc.querySelectorAll('.motto span')].map((s) => s.getAttribute('data-testo')), ['motto-orvela', 'motto-mondo', 'motto-sempre']);
});

test('the first render loads the first page, resolves its resources and refreshes the header', async () => {
  const { doc, loader, id } = await applicazione({ testi: () => ({ 'motto-orvela': 'Luce', 'benvenuto-titolo': 'Ciao', continua: 'Avanti!' }) });
  assert.deepEqual(loader.richieste, ['lumora://tema/pagine/benvenuto.html']);
  assert.equal(doc.getElementById('logo').getAttribute('src'), 'lumora://tema/risorse/logo.png');
  assert.equal(id('pagina').querySelector('h1').textContent, 'Ciao');
  assert.deepEqual([...doc.querySelectorAll('.motto span')].map((s) => s.textContent), ['Luce', 'motto-mondo', 'motto-sempre']);
  assert.equal(id('stato-runtime').hidden, true);
  const primario = doc.querySelector('[data-primario]');
  assert.equal(primario.textContent, 'Avanti!');
  assert.equal(primario.disabled, false);
  assert.equal(doc.querySelectorAll('[data-puntini] span').length, 5);
});

test('the primary button and the footer follow the page', async () => {
  const casi = [
    ['riepilogo', 'installa', 'installa', false],
    ['fine', 'riavvia', 'riavvia', false],
    ['lingua', 'avanti', 'continua', false],
    ['installazione', 'avanti', 'continua', true],
    ['proprio', 'avanti', 'continua', true],
  ];
  for (const [pagina, azione, testo, nascosto] of casi) {
    const { doc, id } = await applicazione({ info: { ...INFO_INSTALLER, pagine: [pagina, 'rete', 'installazione'] } });
    const primario = doc.querySelector('[data-primario]');
    assert.deepEqual([primario.getAttribute('data-azione'), primario.getAttribute('data-testo')], [azione, testo], pagina);
    assert.equal(id('navigazione-runtime').hidden, nascosto, pagina);
    assert.equal(id('marchio-runtime').hidden, pagina === 'proprio', pagina);
  }
  const errore = await applicazione({ servizio: { info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }) } });
  assert.equal(errore.doc.querySelector('[data-primario]').getAttribute('data-azione'), 'riavvia');
  assert.equal(errore.id('pagina').querySelector('h1').textContent, 'Errore');
});

test('a page that cannot be fetched shows the banner and is fetched again by the periodic task', async () => {
  const loader = caricatore();
  loader.guasti.add('benvenuto');
  let compito;
  const { doc } = await avviataNellaShell({
    testi: () => ({ 'errore-template': 'Pagina non disponibile' }), carica: loader.carica, pianifica: (f) => { compito = f; },
  });
  const id = (x) => doc.getElementById(x);
  assert.equal(id('stato-runtime').hidden, false);
  assert.equal(id('stato-runtime').textContent, 'Pagina non disponibile');
  assert.equal(id('pagina').querySelector('h1').textContent, 'Lumora', 'the previous content stays');
  loader.guasti.clear();
  await compito();
  await svuota(50);
  assert.ok(id('logo'));
  assert.equal(id('stato-runtime').hidden, true);
});

test('a late page load gives way to the newer page', async () => {
  const { controller, loader, id } = await applicazione();
  const lento = rimandato();
  loader.attese.set('lingua', lento.promessa);
  await controller.azione('avanti');
  await svuota(10);
  await controller.azione('indietro');
  await svuota(50);
  assert.ok(id('logo'));
  lento.risolvi();
  await svuota(50);
  assert.ok(id('logo'));
  assert.equal(id('campo'), null);
  assert.deepEqual(loader.richieste, ['lumora://tema/pagine/benvenuto.html', 'lumora://tema/pagine/lingua.html']);
});

test('saved logs are the error page\'s success, not a banner: no retry, no mount path', async () => {
  const { controller, id, doc } = await applicazione({
    servizio: { info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }) },
  });
  await controller.azione('salva-log');
  await svuota(50);
  assert.equal(id('stato-runtime').hidden, true, 'no banner for a success');
  const salvati = id('salvati');
  assert.equal(salvati.hidden, false);
  assert.equal(salvati.textContent, 'log-salvato');
  assert.ok(!doc.getElementById('pagina').textContent.includes('/run/lumora'), 'the mount point never reaches the page');
});

test('a render overtaken while a page text is translated leaves the newer state on screen', async () => {
  const { controller, finto, id, doc } = await applicazione({
    servizio: { info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }) },
  });
  const traduzioni = [];
  finto.ponte.traduci = (lingua, chiave, argomenti) => {
    const r = rimandato();
    traduzioni.push(r);
    return r.promessa.then(() => `${chiave}:${argomenti.codice}`);
  };
  const gia = traduzioni.length;
  await controller.azione('salva-log');
  await svuota(50);
  // Renders while the action still runs and one after it: their translations settle in reverse.
  const mie = traduzioni.slice(gia);
  assert.ok(mie.length >= 2);
  for (const r of mie.reverse()) {
    r.risolvi();
    await svuota(50);
  }
  assert.equal(id('titolo-errore').textContent, 'errore-titolo:bios');
  const primario = doc.querySelector('[data-primario]');
  assert.equal(primario.getAttribute('data-azione'), 'riavvia');
  assert.equal(primario.disabled, false, 'the older render, made while saving, must not disable the button again');
});

test('the retry button speaks the interface language and stands only where there is something to repeat', async () => {
  const testi = (l) => ({ riprova: l === 'en' ? 'Try again' : 'Riprova', 'errore-interno': `interno-${l}`, 'errore-nessun_supporto': `chiavetta-${l}` });
  const casi = [
    // [what happens, the banner, whether the retry button shows]
    ['a failed validation', (c) => c.cambia('nome_utente', 'ada'), 'interno-en', false],
    ['a failed log export', (c) => c.azione('salva-log'), 'chiavetta-en', true],
  ];
  for (const [cosa, fai, banner, riprova] of casi) {
    const { controller, id } = await applicazione({
      info: { ...INFO_INSTALLER, lingua_predefinita: 'en' },
      testi,
      servizio: {
        info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }),
        valida: () => { throw { codice: 'interno' }; },
        salva_log: () => { throw { codice: 'parametri', dettaglio: 'nessun_supporto' }; },
      },
    });
    await fai(controller);
    await svuota(50);
    assert.equal(id('stato-runtime').textContent, banner, cosa);
    assert.equal(id('riprova-runtime').hidden, !riprova, cosa);
    assert.equal(id('riprova-runtime').getAttribute('aria-label'), 'Try again', cosa);
  }
});

test('Escape is swallowed; the retry button reconnects', async () => {
  let giu = true;
  const { dom, doc, id, finto } = await applicazione({ servizio: { versione: () => { if (giu) throw { codice: 'demone' }; return { api: 1, installazione: null, modalita: 'installer' }; } } });
  const tasto = new dom.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  doc.body.dispatchEvent(tasto);
  assert.equal(tasto.defaultPrevented, true);
  assert.equal(id('stato-runtime').hidden, false);
  assert.equal(id('stato-runtime').textContent, 'Connessione al servizio…');
  assert.equal(doc.querySelector('[data-primario]').disabled, true);
  giu = false;
  id('riprova-runtime').click();
  await svuota(80);
  assert.equal(id('stato-runtime').hidden, true);
  assert.equal(doc.querySelector('[data-primario]').disabled, false);
  assert.equal(finto.metodiChiamati().filter((m) => m === 'versione').length, 31);
});

test('caricaRisorsa gives the body of a successful answer and "template" otherwise', async () => {
  const originale = globalThis.fetch;
  try {
    const casi = [
      [async () => new Response('<h1>x</h1>', { status: 200 }), '<h1>x</h1>'],
      [async () => new Response('no', { status: 404 }), { codice: 'template' }],
      [async () => { throw new TypeError('rete'); }, { codice: 'template' }],
    ];
    for (const [finta, atteso] of casi) {
      globalThis.fetch = finta;
      if (typeof atteso === 'string') assert.equal(await caricaRisorsa('lumora://tema/pagine/a.html'), atteso);
      else await assert.rejects(caricaRisorsa('lumora://tema/pagine/a.html'), (e) => { assert.deepEqual(e, atteso); return true; });
    }
  } finally {
    globalThis.fetch = originale;
  }
});
