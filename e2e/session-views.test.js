// What the views show belongs to the session that loaded it. After a sign-in or a switch of
// community every view shows its loading state until its own records arrive (never the previous
// user's or community's figures), and a signed-out page holds nothing the views filled, on
// screen or hidden. Replies are held with route() so the loading state can be looked at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, entrar, api, esperarHasta, capturar } from './lib/harness.js';
import { fichaDe } from './lib/fichas.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const dosFotogramas = (pagina) => pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Holds every GET of the back end's API until `soltar()`.
async function retenerLecturas(pagina) {
  let soltar;
  const suelta = new Promise((r) => { soltar = r; });
  const patron = /\/api\//;
  const manejar = async (ruta) => {
    if (ruta.request().method() === 'GET') await suelta;
    return ruta.continue().catch(() => {});
  };
  await pagina.route(patron, manejar);
  return async () => {
    await pagina.unroute(patron, manejar);
    soltar();
  };
}

// Waits until no call to the back end has been under way for a moment.
function vigilarLlamadas(pagina) {
  const abiertas = new Set();
  const esApi = (r) => r.url().includes('/api/');
  pagina.on('request', (r) => { if (esApi(r)) abiertas.add(r); });
  pagina.on('requestfinished', (r) => abiertas.delete(r));
  pagina.on('requestfailed', (r) => abiertas.delete(r));
  return async () => {
    let quieta = 0;
    await esperarHasta(async () => {
      quieta = abiertas.size === 0 ? quieta + 1 : 0;
      return quieta >= 5;
    });
  };
}

// What the page shows below its header (banners and the view): its visible text and the
// addresses of its visible images.
const loQueSeVe = (pagina) => pagina.evaluate(() => {
  const columna = document.getElementById('main-scroll').parentElement;
  const partes = [...columna.children].filter((el) => el.tagName !== 'HEADER');
  const texto = partes.map((el) => el.innerText).join(' ').replace(/\s+/g, ' ').trim();
  const imagenes = partes.flatMap((el) => [...el.querySelectorAll('img')]).filter((i) => i.offsetParent !== null).map((i) => i.getAttribute('src'));
  return `${texto}\n${imagenes.join('\n')}`;
});

const pestanas = (pagina) => pagina.$$eval('.nav-btn[id^="nav-"]', (bs) => bs.filter((b) => b.offsetParent !== null).map((b) => b.id.slice(4)));

async function abrir(pagina, tab) {
  await pagina.evaluate((t) => window.switchTab(t), tab);
  await pagina.waitForFunction((t) => !document.getElementById(`view-${t}`).hasAttribute('aria-busy'), tab);
  await dosFotogramas(pagina);
}

// Each tab as it shows while every read is held.
async function vistasRetenidas(pagina, tabs) {
  const vistas = {};
  for (const tab of tabs) {
    await abrir(pagina, tab);
    vistas[tab] = await loQueSeVe(pagina);
  }
  return vistas;
}

async function recorrer(pagina, tabs, quieta) {
  for (const tab of tabs) {
    await abrir(pagina, tab);
    await quieta();
  }
}

function compararVistas(antes, despues, momento, { salvo = [] } = {}) {
  const distintas = Object.keys(antes).filter((tab) => !salvo.includes(tab) && despues[tab] !== antes[tab])
    .map((tab) => `${tab}:\n  loading: ${antes[tab]}\n  shown:   ${despues[tab]}`);
  assert.deepEqual(distintas, [], `${momento}, views show other records while their own load:\n${distintas.join('\n')}`);
}

// Every text and record address the page holds, shown or hidden, by the nearest id.
const rastro = (pagina) => pagina.evaluate(() => {
  const entradas = new Set();
  const ATRIBUTOS = ['src', 'href', 'title', 'alt', 'data-id'];
  const lugar = (el) => el.closest('[id]')?.id ?? el.tagName;
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('script, style, template, #email')) continue;
    for (const nodo of el.childNodes) {
      const texto = nodo.nodeType === Node.TEXT_NODE ? nodo.textContent.trim() : '';
      if (texto) entradas.add(`${lugar(el)}: ${texto}`);
    }
    for (const a of ATRIBUTOS) if (el.hasAttribute(a)) entradas.add(`${lugar(el)} ${a}=${el.getAttribute(a)}`);
    if ('value' in el && typeof el.value === 'string' && el.value && el.type !== 'hidden' && !['checkbox', 'radio', 'submit', 'button'].includes(el.type)) {
      entradas.add(`${lugar(el)} value=${el.value}`);
    }
  }
  return [...entradas];
});

async function salir(pagina) {
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-form').waitFor({ state: 'visible' });
}

async function cambiarA(pagina, id) {
  const { datos } = await api('/master/comunidades', { token: await fichaDe('operador@demo.test') });
  const { nombre } = datos.find((c) => String(c.id) === String(id));
  await pagina.selectOption('#select-comunidad-activa', String(id));
  await pagina.waitForFunction((n) => document.getElementById('header-community-name').textContent === n, nombre);
}

test('after a switch of community and after a sign-in every view shows its loading state until its own records arrive', async () => {
  const pagina = await entorno.nuevaPagina();
  const quieta = vigilarLlamadas(pagina);
  // The operator's first sign-in on this page: each view as it loads, nothing arrived yet.
  let soltar = await retenerLecturas(pagina);
  await entrar(pagina, 'operador@demo.test');
  const tabs = await pestanas(pagina);
  assert.ok(tabs.includes('recibos-saas') && tabs.includes('master-comunidades'), tabs.join());
  const primeras = await vistasRetenidas(pagina, tabs);
  await soltar();
  await quieta();
  const propia = await pagina.inputValue('#select-comunidad-activa');
  const otra = await pagina.$eval('#select-comunidad-activa', (s, p) => [...s.options].find((o) => o.value && o.value !== p).value, propia);

  // Every view with another community's records, then back with every read held.
  await cambiarA(pagina, otra);
  await quieta();
  await recorrer(pagina, tabs, quieta);
  await capturar(pagina, 'vistas-otra-comunidad');
  soltar = await retenerLecturas(pagina);
  await cambiarA(pagina, propia);
  // The back office spans every community: a switch keeps its figures on purpose.
  compararVistas(primeras, await vistasRetenidas(pagina, tabs), 'after a switch', { salvo: ['master-comunidades'] });
  await soltar();
  await quieta();

  // Every view with its records, then a sign-out and a new sign-in with every read held.
  await recorrer(pagina, tabs, quieta);
  await salir(pagina);
  soltar = await retenerLecturas(pagina);
  await entrar(pagina, 'operador@demo.test');
  compararVistas(primeras, await vistasRetenidas(pagina, tabs), 'after a sign-in');
  await soltar();
  await pagina.close();
});

test('a signed-out page holds nothing the views filled, and the next sign-in starts on the back office\'s first sub-tab', async () => {
  const pagina = await entorno.nuevaPagina();
  const quieta = vigilarLlamadas(pagina);
  const nueva = await rastro(pagina);
  await entrar(pagina, 'operador@demo.test');
  await quieta();
  // Records in views, dialogs and banners, as the operator browses them.
  const clic = async (tab, selector) => {
    await abrir(pagina, tab);
    await quieta();
    await pagina.locator(selector).first().click();
    await quieta();
  };
  await recorrer(pagina, await pestanas(pagina), quieta);
  await clic('incidencias', '#view-incidencias [onclick*="abrirModalDetalleIncidencia"]');
  await pagina.locator('#modal-incidencia').waitFor({ state: 'visible' });
  await pagina.evaluate(() => window.cerrarModalIncidencia());
  await clic('recibos-saas', '#view-recibos-saas [onclick*="abrirReciboDesdeLista"]');
  await pagina.locator('#modal-master-recibo').waitFor({ state: 'visible' });
  await pagina.evaluate(() => window.cerrarModalMasterRecibo());
  await clic('master-comunidades', '#contenedor-master-comunidades [onclick*="abrirModalEditarComunidad"]');
  await pagina.evaluate(() => window.cerrarModalMasterComunidad());
  await pagina.click('#master-tab-btn-facturacion');
  await quieta();
  await capturar(pagina, 'antes-de-salir');
  await pagina.evaluate(() => window.logout());
  await pagina.locator('#login-form').waitFor({ state: 'visible' });
  const quedan = (await rastro(pagina)).filter((e) => !nueva.includes(e));
  assert.deepEqual(quedan, [], `left in the signed-out page:\n${quedan.join('\n')}`);

  await entrar(pagina, 'operador@demo.test');
  await abrir(pagina, 'master-comunidades');
  await pagina.locator('#master-subtab-comunidades').waitFor({ state: 'visible' });
  assert.ok(await pagina.isHidden('#master-subtab-facturacion'));
  await pagina.close();
});
