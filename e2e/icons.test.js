// Every icon the page shows has its glyph: as each role, every view and its sub-tabs and every
// main dialog are opened once, and each element with an icon class must draw a character that
// the icon font it resolves to really holds (the build cuts those fonts down to the icons it
// finds in the sources). No script, style sheet or font may fail to load meanwhile, the login
// fetches only the faces it paints with and only the page's own script (every view's code is
// fetched when first used), and a role never fetches the code of views it cannot reach.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarEntorno } from './lib/harness.js';
import { caracteresDeFuente } from '../web/vite-plugins/cmap.js';
import { iconosDeHoja } from '../web/vite-plugins/icons.js';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const hojasFa = ['fontawesome.css', 'brands.css']
  .map((h) => fs.readFileSync(path.join(raiz, 'node_modules/@fortawesome/fontawesome-free/css', h), 'utf8'));
const NOMBRES_DE_ICONO = new Set(hojasFa.flatMap((h) => [...iconosDeHoja(h).keys()]));

let entorno;
const fallos = [];
// The scripts fetched, by chunk name (`assets/<name>-<hash>.js`, named after the feature's folder
// or the package).
const trozos = [];
before(async () => {
  entorno = await iniciarEntorno();
  entorno.navegador.on('request', (r) => {
    const trozo = new URL(r.url()).pathname.match(/^\/assets\/(.+)-[\w-]{8}\.js$/)?.[1];
    if (trozo) trozos.push(trozo);
  });
  const recurso = (url) => /\.(js|css|woff2)(\?|$)/.test(new URL(url).pathname);
  entorno.navegador.on('requestfailed', (r) => {
    // A reload or sign-out cuts requests short on purpose; anything else is a failure.
    if (recurso(r.url()) && !/ERR_ABORTED/.test(r.failure()?.errorText ?? '')) fallos.push(`${r.url()}: ${r.failure()?.errorText}`);
  });
  entorno.navegador.on('response', (r) => {
    if (recurso(r.url()) && r.status() >= 400) fallos.push(`${r.url()}: ${r.status()}`);
  });
});
after(async () => { await entorno?.cerrar(); });

// The characters of each font file, fetched once by the page itself from its origin.
const fuentes = new Map();
async function caracteresDe(pagina, url) {
  if (!fuentes.has(url)) {
    const bytes = await pagina.evaluate(async (u) => {
      const r = await fetch(u);
      return r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : r.status;
    }, url);
    assert.ok(Array.isArray(bytes), `${url}: ${bytes}`);
    fuentes.set(url, caracteresDeFuente(Buffer.from(bytes)));
  }
  return fuentes.get(url);
}

// Reads, in the page, every element carrying an icon class: its classes, the character its
// ::before draws, the face that draws it and whether that face is loaded, and its size.
function leerIconos(pagina) {
  return pagina.evaluate(async () => {
    await document.fonts.ready;
    const caras = [];
    for (const hoja of document.styleSheets) {
      const recorrer = (reglas) => {
        for (const r of reglas) {
          if (r.cssRules) recorrer(r.cssRules);
          if (r instanceof CSSFontFaceRule) {
            const url = r.style.getPropertyValue('src').match(/url\("?([^")]+)"?\)/)?.[1];
            caras.push({ familia: r.style.getPropertyValue('font-family').replace(/["']/g, ''), peso: r.style.getPropertyValue('font-weight'), url: new URL(url, location.href).href });
          }
        }
      };
      recorrer(hoja.cssRules);
    }
    const esIcono = (c) => c === 'fa' || c === 'fas' || c === 'far' || c === 'fab' || c.startsWith('fa-');
    return [...document.querySelectorAll('[class*="fa"]')]
      .filter((el) => [...el.classList].some(esIcono))
      .map((el) => {
        const antes = getComputedStyle(el, '::before');
        const texto = antes.content.startsWith('"') ? JSON.parse(antes.content) : '';
        const familia = antes.fontFamily.split(',')[0].trim().replace(/["']/g, '');
        const peso = String(Number(antes.fontWeight));
        const cara = caras.find((c) => c.familia === familia && c.peso === peso);
        const caja = el.getBoundingClientRect();
        const mostrado = el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
        return {
          donde: el.id ? `#${el.id}` : `${el.closest('[id]')?.id ?? 'body'} > ${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`,
          clases: [...el.classList].filter(esIcono),
          codigo: texto.codePointAt(0) ?? null,
          familia,
          url: cara?.url ?? null,
          mostrado,
          ancho: caja.width,
          cargada: texto ? document.fonts.check(`${peso} 16px "${familia}"`, texto) : false,
        };
      });
  });
}

async function comprobarIconos(pagina, momento) {
  const problemas = [];
  for (const i of await leerIconos(pagina)) {
    const nombres = i.clases.filter((c) => NOMBRES_DE_ICONO.has(c));
    // Markup may hold a bare style class that a script fills in later; once shown, it must draw.
    if (!nombres.length && !i.mostrado) continue;
    const yo = `${momento}: ${i.donde}`;
    if (i.codigo === null) { problemas.push(`${yo}: draws nothing`); continue; }
    if (!i.url) { problemas.push(`${yo}: no font face for "${i.familia}"`); continue; }
    if (!(await caracteresDe(pagina, i.url)).has(i.codigo)) problemas.push(`${yo}: U+${i.codigo.toString(16)} is not in ${i.url}`);
    if (i.mostrado && !(i.ancho > 0)) problemas.push(`${yo}: shown with no width`);
    if (i.mostrado && !i.cargada) problemas.push(`${yo}: its font is not loaded`);
  }
  assert.deepEqual(problemas, []);
}

const esperarCarga = (pagina) => pagina.waitForFunction(() => {
  const vista = document.querySelector('.view-section.active');
  return vista && ![...vista.querySelectorAll('.fa-spin')].some((e) => e.getClientRects().length > 0);
});

async function abrirVista(pagina, tab) {
  if (tab === 'perfil') await pagina.click('#user-name');
  else await pagina.click(`#nav-${tab}`);
  await pagina.locator(`#view-${tab}.active`).waitFor({ state: 'visible' });
  await esperarCarga(pagina);
}

// The first shown element that matches (lists are drawn twice for narrow and wide windows).
const pulsar = (pagina, selector) => pagina.locator(`${selector} >> visible=true`).first().click();

// Opens a dialog through the page's own trigger, checks it, and closes it as the user would.
async function abrirDialogo(pagina, disparador, modal) {
  await pulsar(pagina, disparador);
  const dialogo = pagina.locator(`#${modal}`);
  await dialogo.waitFor({ state: 'visible' });
  await pagina.waitForFunction((id) => ![...document.getElementById(id).querySelectorAll('.fa-spin')].some((e) => e.getClientRects().length > 0), modal);
  await comprobarIconos(pagina, modal);
  await dialogo.locator('[onclick^="cerrar"]').first().click();
  await dialogo.waitFor({ state: 'hidden' });
}

const VISTAS_VECINO = ['dashboard', 'avisos', 'incidencias', 'votaciones', 'documentos', 'anuncios', 'consultas', 'reservas', 'perfil'];
const VISTAS_GESTOR = [...VISTAS_VECINO, 'vecinos', 'actividad-admin', 'instalaciones-admin', 'configuracion', 'recibos-saas'];
// What is clicked, in order, to show each view's other panels.
const llamada = (c) => `[onclick="${c}"]`;
const SUBPESTANAS = {
  configuracion: [llamada("switchConfigTab('economia')"), llamada("switchConfigTab('notificaciones')")],
  'instalaciones-admin': ['[onclick^="seleccionarInstalacionAdmin("]', llamada("switchInstTab('uso')")],
  perfil: [llamada("switchPerfilTab('actividad')")],
  'master-comunidades': [llamada("switchMasterSubtab('facturacion')"), llamada("switchMasterSubtab('emisiones')"), llamada("switchMasterSubtab('vencimientos')")],
};
const DIALOGOS_VECINO = [
  ['incidencias', '[onclick="abrirModalCrearIncidencia()"]', 'modal-crear-incidencia'],
  ['incidencias', '[onclick^="abrirModalDetalleIncidencia("]', 'modal-incidencia'],
  ['anuncios', '[onclick="abrirModalAnuncio()"]', 'modal-anuncio'],
  ['anuncios', '[onclick^="abrirModalReportar("]', 'modal-reportar-anuncio'],
  ['consultas', '[onclick="abrirModalConsulta()"]', 'modal-consulta'],
  ['reservas', '[onclick^="abrirTarjetaReserva("]', 'modal-reserva'],
];

const ROLES = [
  { email: 'vecino1@demo.test', vistas: VISTAS_VECINO, dialogos: DIALOGOS_VECINO, fetches: ['board', 'incidents'], never: ['backoffice', 'qrcode', 'residents', 'payments'] },
  {
    email: 'presidente@demo.test',
    vistas: VISTAS_GESTOR,
    fetches: ['residents', 'qrcode'],
    never: ['backoffice'],
    dialogos: [
      ['avisos', '#btn-nuevo-aviso', 'modal-aviso'],
      ['incidencias', '[onclick^="abrirModalDetalleIncidencia("]', 'modal-incidencia'],
      ['votaciones', '#btn-nueva-votacion', 'modal-votacion'],
      ['documentos', '[onclick="abrirModalDocumento()"]', 'modal-documento'],
      ['consultas', '[onclick^="abrirModalResponder("]', 'modal-responder-consulta'],
      ['vecinos', '#btn-abrir-modal-vecino', 'modal-vecino'],
      ['vecinos', '[onclick*="generarInvitacionPDF("]', 'modal-invitacion-pdf'],
      ['recibos-saas', '[onclick^="abrirReciboDesdeLista("]', 'modal-master-recibo'],
    ],
  },
  {
    email: 'operador@demo.test',
    vistas: [...VISTAS_GESTOR, 'master-comunidades'],
    fetches: ['backoffice'],
    never: [],
    dialogos: [
      ['master-comunidades', llamada("switchMasterSubtab('comunidades')"), null],
      ['master-comunidades', '[onclick="abrirModalNuevaComunidad()"]', 'modal-master-comunidad'],
      ['master-comunidades', '[onclick^="abrirModalEditarComunidad("]', 'modal-master-comunidad'],
      ['master-comunidades', llamada("switchMasterSubtab('facturacion')"), null],
      ['master-comunidades', '[onclick="abrirModalNuevaFactura()"]', 'modal-master-factura'],
      ['master-comunidades', '[onclick^="verReciboMaster("]', 'modal-master-recibo'],
      ['master-comunidades', llamada("switchMasterSubtab('emisiones')"), null],
      ['master-comunidades', '[onclick^="abrirModalPreviaEmision("]', 'modal-master-previa-emision'],
    ],
  },
];

test('the login fetches only the faces it paints with and only the page\'s own script', async () => {
  const pagina = await entorno.nuevaPagina();
  trozos.length = 0;
  const pedidas = [];
  pagina.on('request', (r) => { if (r.url().endsWith('.woff2')) pedidas.push(path.basename(new URL(r.url()).pathname).replace(/-[\w-]{8}\.woff2$/, '')); });
  await pagina.reload();
  await pagina.locator('#login-form button[type="submit"]').waitFor({ state: 'visible' });
  await pagina.evaluate(() => document.fonts.ready);
  assert.deepEqual(pedidas.sort(), ['fa-solid-900', 'inter-latin-400-normal', 'inter-latin-700-normal']);
  assert.deepEqual([...new Set(trozos)], ['index']);
  await comprobarIconos(pagina, 'login');
  await pagina.close();
});

for (const rol of ROLES) {
  test(`as ${rol.email}, every view and main dialog draws its icons, with only the code the role reaches`, async () => {
    trozos.length = 0;
    fallos.length = 0;
    const pagina = await entorno.paginaDe(rol.email);
    for (const tab of rol.vistas) {
      await abrirVista(pagina, tab);
      await comprobarIconos(pagina, tab);
      for (const sub of SUBPESTANAS[tab] ?? []) {
        await pulsar(pagina, sub);
        await esperarCarga(pagina);
        await comprobarIconos(pagina, `${tab} ${sub}`);
      }
    }
    for (const [tab, disparador, modal] of rol.dialogos) {
      if (!(await pagina.locator(`#view-${tab}.active`).isVisible())) await abrirVista(pagina, tab);
      if (modal) await abrirDialogo(pagina, disparador, modal);
      else {
        await pulsar(pagina, disparador);
        await esperarCarga(pagina);
      }
    }
    assert.deepEqual(fallos, []);
    assert.deepEqual(rol.fetches.filter((t) => !trozos.includes(t)), [], `fetched: ${trozos.join(', ')}`);
    assert.deepEqual(rol.never.filter((t) => trozos.includes(t)), [], `fetched: ${trozos.join(', ')}`);
    await pagina.close();
  });
}

test('a glyph missing from the loaded font is caught', async () => {
  const pagina = await entorno.nuevaPagina();
  // An icon the build did not see: its rule is absent, so it draws nothing.
  await pagina.evaluate(() => document.getElementById('login-title').insertAdjacentHTML('beforeend', '<i id="sin-glifo" class="fa-solid fa-dragon"></i>'));
  await assert.rejects(comprobarIconos(pagina, 'login'), /#sin-glifo: draws nothing/);
  // A rule pointing at a character the cut font lacks.
  await pagina.addStyleTag({ content: '#sin-glifo::before { content: "\\f6d5"; }' });
  await assert.rejects(comprobarIconos(pagina, 'login'), /#sin-glifo: U\+f6d5 is not in .*fa-solid-900/);
  await pagina.close();
});
