// Work belongs to the session that started it. A sign-out or a community switch in the middle of
// a slow request, a dialog still loading, an upload or a half-filled form leaves nothing of it for
// the next user: no question shown, no answer sent, no busy button, no typed password, no stale
// figure. Each case holds a reply (or the dialog library) with route() and ends the session meanwhile.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, entrar, api, capturar, retenerPrimera, esperarHasta } from './lib/harness.js';
import { fichaDe } from './lib/fichas.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

// Holds every `metodo` request to `patron` until `soltar()`; `envios` lists their addresses.
const retener = (pagina, metodo, patron) => retenerPrimera(pagina, metodo, patron, { todas: true });

// Two frames after everything queued so far: what a settled reply or module would draw is drawn.
const dosFotogramas = (pagina) => pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function salir(pagina) {
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-form').waitFor({ state: 'visible' });
}

// A sign-out the user did not click while a dialog covers the page: an expired session ends so.
async function sesionCaducada(pagina) {
  await pagina.evaluate(() => window.logout());
  await pagina.locator('#login-form').waitFor({ state: 'visible' });
}

async function boton(pagina, selector) {
  return pagina.$eval(selector, (b) => ({ texto: b.textContent.trim(), desactivado: b.disabled }));
}

test('a confirmation of an ended session is never shown, and one open at a sign-out is closed as a "no"', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  const borrados = [];
  pagina.on('request', (r) => { if (r.method() === 'DELETE' && /\/vecinos\/\d+$/.test(r.url())) borrados.push(r.url()); });
  const biblioteca = await retener(pagina, 'GET', /\/assets\/swal[^/]*\.js$/);
  await pagina.click('#nav-vecinos');
  const fila = pagina.locator('#vecinos-lista-container [data-vecino-id]', { hasText: 'Luis Martín' });
  await fila.locator('button[title="Revocar acceso y eliminar"]').click();
  await esperarHasta(() => biblioteca.envios.length > 0);

  // The admin leaves before the dialog's code arrives; the president signs in.
  await salir(pagina);
  await entrar(pagina, 'presidente@demo.test');
  biblioteca.soltar();
  await pagina.evaluate((url) => import(url), biblioteca.envios[0]);
  await dosFotogramas(pagina);
  assert.equal(await pagina.locator('.swal2-popup').count(), 0, 'the admin\'s question shows to the president');

  // Open on screen when the session ends: closed, and its answer is a "no".
  await pagina.click('#nav-vecinos');
  await fila.locator('button[title="Revocar acceso y eliminar"]').click();
  await pagina.locator('.swal2-popup', { hasText: '¿Revocar acceso y eliminar?' }).waitFor();
  await sesionCaducada(pagina);
  await pagina.locator('.swal2-container').waitFor({ state: 'detached' });
  await entrar(pagina, 'admin@demo.test');
  await pagina.click('#nav-vecinos');
  await fila.waitFor();
  await dosFotogramas(pagina);
  assert.deepEqual(borrados, []);
  assert.equal(await pagina.locator('.swal2-popup').count(), 0);
  await pagina.close();
});

test('a sign-out resets every form but the login\'s, hides the WhatsApp strip and frees busy buttons', async () => {
  const pagina = await entorno.paginaDe('vecino2@demo.test');
  await pagina.locator('#prompt-whatsapp-notification').waitFor({ state: 'visible' });
  await pagina.click('[title="Mi perfil"]');
  await pagina.waitForFunction(() => document.getElementById('perfil-input-email').value === 'vecino2@demo.test');
  for (const id of ['pass-actual', 'pass-nueva', 'pass-nueva-confirm']) await pagina.fill(`#${id}`, 'secreto-de-vecino2');
  await pagina.fill('#perfil-input-contacto', 'Contacto sin guardar');

  // Both profile saves are on their way when the resident leaves.
  const contacto = await retener(pagina, 'PUT', /\/api\/auth\/perfil$/);
  const clave = await retener(pagina, 'PUT', /\/api\/auth\/perfil\/password$/);
  await pagina.click('#btn-save-perfil');
  await pagina.click('#btn-save-pass');
  await pagina.waitForFunction(() => document.getElementById('btn-save-pass').disabled && document.getElementById('btn-save-perfil').disabled);
  await salir(pagina);
  // The resident signed in without "Recordar mi email": the login form does not offer his e-mail to the next one.
  assert.equal(await pagina.inputValue('#email'), '', 'the login form keeps an e-mail its user chose not to remember');

  // The next user has a phone and alerts on: no strip, even while his settings are on their way.
  const ajustes = await retener(pagina, 'GET', /\/api\/configuracion$/);
  await entrar(pagina, 'vecino1@demo.test');
  assert.ok(await pagina.isHidden('#prompt-whatsapp-notification'), 'the previous user\'s WhatsApp strip is on the next wall');
  ajustes.soltar();
  contacto.soltar();
  clave.soltar();
  await pagina.click('[title="Mi perfil"]');
  await pagina.waitForFunction(() => document.getElementById('perfil-input-email').value === 'vecino1@demo.test');
  for (const id of ['pass-actual', 'pass-nueva', 'pass-nueva-confirm']) assert.equal(await pagina.inputValue(`#${id}`), '', id);
  assert.notEqual(await pagina.inputValue('#perfil-input-contacto'), 'Contacto sin guardar');
  assert.deepEqual(await boton(pagina, '#btn-save-perfil'), { texto: 'Guardar Datos de Contacto', desactivado: false });
  assert.deepEqual(await boton(pagina, '#btn-save-pass'), { texto: 'Actualizar Contraseña', desactivado: false });
  await capturar(pagina, 'sesion-perfil-siguiente');
  await pagina.close();
});

test('the period chosen in Actividad Vecinal is not the next board member\'s', async () => {
  const otra = await entorno.paginaDe('admin@demo.test');
  await otra.click('#nav-actividad-admin');
  await otra.selectOption('#filtro-periodo-actividad', '1year');
  await salir(otra);
  await entrar(otra, 'presidente@demo.test');
  await otra.click('#nav-actividad-admin');
  assert.equal(await otra.inputValue('#filtro-periodo-actividad'), '30d');
  await otra.close();
});

test('an upload under way at a sign-out is aborted: no progress, busy button or refusal for the next user', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  await pagina.click('#nav-documentos');
  await pagina.click('button:has-text("Subir Documento")');
  await pagina.locator('#modal-documento-content:not(.scale-95)').waitFor();
  await pagina.fill('#input-doc-titulo', 'Acta de la junta');
  await pagina.setInputFiles('#input-doc-archivo', entorno.archivoEnDisco('acta.pdf', Buffer.alloc(200_000, 0x41)));
  const subida = await retener(pagina, 'POST', /\/api\/documentos$/);
  let acabada = null;
  const esSubida = (r) => r.method() === 'POST' && /\/api\/documentos$/.test(r.url());
  pagina.on('requestfinished', (r) => { if (esSubida(r)) acabada = 'respondida'; });
  pagina.on('requestfailed', (r) => { if (esSubida(r)) acabada = 'abortada'; });
  await pagina.click('#btn-submit-documento');
  await pagina.waitForFunction(() => document.getElementById('btn-submit-documento').disabled);
  await sesionCaducada(pagina);
  await entrar(pagina, 'presidente@demo.test');
  await pagina.click('#nav-documentos');
  await pagina.click('button:has-text("Subir Documento")');
  await pagina.locator('#modal-documento-content:not(.scale-95)').waitFor();
  assert.ok(await pagina.isHidden('#documento-progreso'));
  assert.equal((await boton(pagina, '#btn-submit-documento')).desactivado, false);
  assert.equal(await pagina.inputValue('#input-doc-titulo'), '');

  // Let the held request go: whatever the back end says, the president hears nothing of it.
  subida.soltar();
  assert.ok(await esperarHasta(() => acabada), 'the upload neither ended nor was aborted');
  await dosFotogramas(pagina);
  assert.doesNotMatch(await pagina.textContent('#toast-message'), /Sesión no válida|Error/);
  assert.ok(await pagina.isHidden('#documento-progreso'));
  assert.equal((await boton(pagina, '#btn-submit-documento')).desactivado, false);
  await pagina.close();
});

// The operator's communities by name.
async function comunidades() {
  const { datos } = await api('/master/comunidades', { token: await fichaDe('operador@demo.test') });
  const por = (nombre) => datos.find((c) => c.nombre === nombre);
  return {
    olivos: por('Comunidad de Propietarios Los Olivos'),
    mirador: por('Residencial Mirador del Puerto'),
    acacias: por('Edificio Las Acacias'),
  };
}

const cabecera = (pagina, nombre) => pagina.waitForFunction((n) => document.getElementById('header-community-name').textContent === n, nombre);

test('the operator\'s last choice of community wins when an earlier choice answers first', async () => {
  const { mirador, acacias } = await comunidades();
  const pagina = await entorno.paginaDe('operador@demo.test');
  await pagina.locator(`#select-comunidad-activa option[value="${mirador.id}"]`).waitFor({ state: 'attached' });

  // Two choices in a row; the first one's switch answers first.
  const primera = await retener(pagina, 'POST', new RegExp(`/api/master/switch/${mirador.id}$`));
  const segunda = await retener(pagina, 'POST', new RegExp(`/api/master/switch/${acacias.id}$`));
  await pagina.selectOption('#select-comunidad-activa', String(mirador.id));
  await pagina.selectOption('#select-comunidad-activa', String(acacias.id));
  await esperarHasta(() => primera.envios.length > 0 && segunda.envios.length > 0);
  const respuestaPrimera = pagina.waitForResponse((r) => r.url().endsWith(`/master/switch/${mirador.id}`));
  primera.soltar();
  await respuestaPrimera;
  await dosFotogramas(pagina);
  segunda.soltar();
  await cabecera(pagina, acacias.nombre);
  assert.equal(await pagina.inputValue('#select-comunidad-activa'), String(acacias.id));
  assert.equal(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tavelo_user')).comunidad_id), acacias.id);
  await pagina.close();
});

test('a double click on Entrar / Gestionar switches once', async () => {
  const { olivos, mirador } = await comunidades();
  const pagina = await entorno.paginaDe('operador@demo.test');
  await pagina.click('#nav-master-comunidades');
  await pagina.locator('#contenedor-master-comunidades [data-comunidad-id]').first().waitFor();
  // A card other than the community the operator works in now.
  const destino = (await pagina.inputValue('#select-comunidad-activa')) === String(olivos.id) ? mirador : olivos;
  const tarjeta = pagina.locator(`#contenedor-master-comunidades [data-comunidad-id="${destino.id}"]`);
  const { envios, soltar } = await retenerPrimera(pagina, 'POST', /\/api\/master\/switch\/\d+$/);
  await tarjeta.locator('button', { hasText: 'Entrar / Gestionar' }).dblclick();
  soltar();
  await cabecera(pagina, destino.nombre);
  assert.equal(envios.length, 1, `${envios.length} switches sent`);
  await pagina.close();
});

// The operator's fee emissions on screen, every alert and confirmation accepted; with ready lines
// (the demo's own run out as they are billed, so each call adds one, with no contract dates).
let clientesNuevos = 0;
async function abrirEmisiones() {
  const nueva = await api('/master/comunidades', {
    metodo: 'POST', token: await fichaDe('operador@demo.test'),
    json: { nombre: `Cliente por emitir ${++clientesNuevos}`, plan: 'Estándar', precio_suscripcion: 45 },
  });
  assert.equal(nueva.status, 201, JSON.stringify(nueva.datos));
  const pagina = await entorno.paginaDe('operador@demo.test');
  pagina.on('dialog', (d) => d.accept());
  await pagina.click('#nav-master-comunidades');
  await pagina.click('#master-tab-btn-emisiones');
  await pagina.locator('#contenedor-master-emisiones tr[data-emision-id]').first().waitFor();
  const { datos: previa } = await api('/master/emisiones/previa', { token: await fichaDe('operador@demo.test') });
  assert.ok(previa.totales.count_listos >= 1, JSON.stringify(previa.totales));
  return { pagina, previa };
}

test('a switch while a receipt is issued from its preview frees Confirmar y Emitir', async () => {
  const { mirador } = await comunidades();
  const { pagina } = await abrirEmisiones();

  // One receipt from its preview; the operator switches community while it is issued.
  const emision = await retener(pagina, 'POST', /\/api\/master\/emisiones\/generar$/);
  await pagina.locator('#contenedor-master-emisiones tr[data-emision-id] button', { hasText: 'Previa' }).first().click();
  await pagina.locator('#modal-master-previa-emision').waitFor({ state: 'visible' });
  await pagina.click('#btn-confirmar-emision-previa');
  await pagina.waitForFunction(() => document.getElementById('btn-confirmar-emision-previa').disabled);
  // The dialog's overlay covers the header: the switch comes from the selector all the same.
  await pagina.selectOption('#select-comunidad-activa', String(mirador.id), { force: true });
  await cabecera(pagina, mirador.nombre);
  assert.deepEqual(await boton(pagina, '#btn-confirmar-emision-previa'), { texto: 'Confirmar y Emitir Recibo Oficial', desactivado: false });
  emision.soltar();
  await pagina.close();
});

test('a mass issue completed during a switch: the back office shows the back end\'s figures and frees its button', async () => {
  const { acacias } = await comunidades();
  const { pagina, previa } = await abrirEmisiones();
  await pagina.waitForFunction((n) => document.getElementById('emisiones-kpi-pendientes').textContent === n, String(previa.totales.count_listos));

  const emision = await retener(pagina, 'POST', /\/api\/master\/emisiones\/generar$/);
  await pagina.click('#btn-ejecutar-emision-masiva');
  await pagina.waitForFunction(() => document.getElementById('btn-ejecutar-emision-masiva').disabled);
  await pagina.selectOption('#select-comunidad-activa', String(acacias.id));
  await cabecera(pagina, acacias.nombre);
  // The issue reaches the back end now; its reply belongs to a session that has ended.
  const respuesta = pagina.waitForResponse((r) => r.url().endsWith('/master/emisiones/generar'));
  emision.soltar();
  await respuesta;
  const { datos: despues } = await api('/master/emisiones/previa', { token: await fichaDe('operador@demo.test') });
  assert.equal(despues.totales.count_listos, 0);
  await pagina.waitForFunction(() => document.getElementById('emisiones-kpi-pendientes').textContent === '0');
  assert.deepEqual(await boton(pagina, '#btn-ejecutar-emision-masiva'), { texto: 'Emitir Todos los Listos', desactivado: false });
  await capturar(pagina, 'sesion-emision-cambio');
  await pagina.close();
});
