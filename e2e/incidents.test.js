// Incident reports as residents and the board use them: reporting with a photo, filters and
// counters, who may manage an incident, solving and deleting, and a hostile title.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarEntorno, api, tokenDe, API, capturar, esperarHasta } from './lib/harness.js';

const FOTO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web/public/icon-512.png');

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const entrar = (email) => entorno.paginaDe(email);

async function abrirIncidencias(pagina) {
  await pagina.click('#nav-incidencias');
  await pagina.locator('#filtros-incidencias button').first().waitFor();
}

const tarjeta = (pagina, titulo) => pagina.locator('#contenedor-incidencias article', { hasText: titulo });
const chips = (pagina) => pagina.locator('#filtros-incidencias button').allTextContents();
const sinCR = (texto) => texto.replace(/\r\n/g, '\n');
const pastilla = (pagina) => pagina.locator('#nav-incidencias span');

async function abrirDetalle(pagina, titulo, esperar = '#modal-incidencia') {
  await tarjeta(pagina, titulo).click();
  await pagina.locator(esperar).waitFor({ state: 'visible' });
}

// Reports through the back end as the page does (multipart), for set-up.
async function reportar(token, titulo, descripcion = 'Descripción') {
  const formulario = new FormData();
  formulario.append('titulo', titulo);
  formulario.append('descripcion', descripcion);
  const r = await fetch(`${API}/incidencias`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: formulario });
  assert.equal(r.status, 201);
  return (await r.json()).id;
}

async function idDe(titulo) {
  const { datos } = await api('/incidencias', { token: await tokenDe('admin@demo.test') });
  return datos.find((i) => i.titulo === titulo).id;
}

test('a resident reports an incident with a photo and two lines, and finds it after a reload', async () => {
  const pagina = await entrar('vecino2@demo.test');
  await abrirIncidencias(pagina);
  await pagina.click('text=Registrar Incidencia');
  await pagina.locator('#modal-crear-incidencia-content:not(.scale-95)').waitFor();
  await pagina.fill('#input-inc-titulo', 'Buzón 3º C roto');
  await pagina.fill('#input-inc-desc', 'La puerta del buzón no cierra.\nSe ve la correspondencia desde fuera.');
  await pagina.setInputFiles('#input-inc-foto', FOTO);
  await capturar(pagina, 'incidencia-nueva');
  await pagina.click('#form-crear-incidencia button[type="submit"]');
  await tarjeta(pagina, 'Buzón 3º C roto').waitFor();
  assert.equal(await pagina.textContent('#toast-message'), 'Incidencia reportada correctamente');
  await pagina.locator('#modal-crear-incidencia').waitFor({ state: 'hidden' });

  await pagina.reload();
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await abrirIncidencias(pagina);
  const card = tarjeta(pagina, 'Buzón 3º C roto');
  assert.match(await card.textContent(), /Vivienda 3º C/);
  assert.match(await card.textContent(), /Pendiente/);
  await capturar(pagina, 'incidencias-lista');
  await card.click();
  await pagina.locator('#modal-incidencia').waitFor({ state: 'visible' });
  // Multipart bodies carry line breaks as CRLF.
  assert.equal(sinCR(await pagina.textContent('#modal-incidencia-desc')), 'La puerta del buzón no cierra.\nSe ve la correspondencia desde fuera.');
  // The two lines are drawn as two lines.
  const alto = await pagina.locator('#modal-incidencia-desc').evaluate((el) => el.getBoundingClientRect().height);
  const linea = await pagina.locator('#modal-incidencia-desc').evaluate((el) => parseFloat(getComputedStyle(el).lineHeight));
  assert.ok(alto > 1.5 * linea, `${alto} vs line ${linea}`);
  const img = pagina.locator('#modal-incidencia-img');
  assert.ok(await img.isVisible());
  assert.match(await img.getAttribute('src'), /^http:\/\/127\.0\.0\.1:8787\/uploads\/[0-9a-f]{32}\.png$/);
  await pagina.waitForFunction(() => document.getElementById('modal-incidencia-img').naturalWidth === 512);
  assert.ok(await pagina.isVisible('#admin-incidencia-controls'), 'the reporter manages his own report');
  await capturar(pagina, 'incidencia-detalle');
  await pagina.close();
});

test('filters and counters with a resuelto and an unknown state in the data', async () => {
  const pagina = await entrar('vecino1@demo.test');
  // An older back end may still say "resuelto"; another may send a state this page does not know.
  await pagina.route('**/api/incidencias', async (ruta) => {
    // The list is changed on its way, so it is asked whole: the validator the page holds is
    // the one of the list the back end sent.
    const { 'if-none-match': _, ...cabeceras } = ruta.request().headers();
    const respuesta = await ruta.fetch({ headers: cabeceras });
    const lista = await respuesta.json();
    lista.push(
      { id: 9001, titulo: 'Antigua resuelta', descripcion: 'x', estado: 'resuelto', usuario_id: 1 },
      { id: 9002, titulo: 'Estado raro', descripcion: 'x', estado: 'archivada', usuario_id: 1 },
    );
    await ruta.fulfill({ response: respuesta, json: lista });
  });
  await abrirIncidencias(pagina);
  const { datos } = await api('/incidencias', { token: await tokenDe('vecino1@demo.test') });
  const cuenta = (e) => datos.filter((i) => i.estado === e).length;
  const total = datos.length + 2;
  const pendientes = cuenta('pendiente');
  const solucionadas = cuenta('solucionado') + 1;
  assert.deepEqual(await chips(pagina), [
    `Todas (${total})`, `🔴 Pendientes (${pendientes})`, `🟡 En Proceso (${cuenta('en_proceso')})`, `🟢 Solucionadas (${solucionadas})`,
  ]);
  assert.equal(await pastilla(pagina).textContent(), String(pendientes));

  await pagina.click('#filtros-incidencias button:has-text("Solucionadas")');
  assert.equal(await pagina.locator('#contenedor-incidencias article').count(), solucionadas);
  assert.match(await tarjeta(pagina, 'Antigua resuelta').textContent(), /Solucionado/);
  assert.equal(await tarjeta(pagina, 'Estado raro').count(), 0);
  assert.equal(await pastilla(pagina).textContent(), String(pendientes), 'the pill ignores the filter');

  await pagina.click('#filtros-incidencias button:has-text("Pendientes")');
  assert.equal(await pagina.locator('#contenedor-incidencias article').count(), pendientes);
  await pagina.click('#filtros-incidencias button:has-text("Todas")');
  const raro = tarjeta(pagina, 'Estado raro');
  assert.match(await raro.textContent(), /Solucionado/);
  assert.match(await raro.getAttribute('class'), /opacity-80/);
  // Neither of the two offers a state to send back.
  await raro.click();
  await pagina.locator('#modal-incidencia').waitFor({ state: 'visible' });
  assert.equal(await pagina.inputValue('#select-incidencia-estado'), '');
  await capturar(pagina, 'incidencias-filtros');
  await pagina.close();
});

test('another resident cannot manage an incident: no controls, and a direct PUT is refused', async () => {
  const titulo = 'Timbre del 3º C sin sonido';
  await reportar(await tokenDe('vecino2@demo.test'), titulo);
  const pagina = await entrar('vecino1@demo.test');
  await abrirIncidencias(pagina);
  await abrirDetalle(pagina, titulo);
  assert.equal(await pagina.textContent('#modal-incidencia-autor'), 'Luis Martín');
  assert.ok(await pagina.isHidden('#admin-incidencia-controls'));

  const id = await idDe(titulo);
  const token = await tokenDe('vecino1@demo.test');
  const put = await api(`/incidencias/${id}`, { metodo: 'PUT', token, json: { estado: 'solucionado' } });
  assert.equal(put.status, 403);
  assert.ok(put.datos.mensaje);
  assert.equal((await api(`/incidencias/${id}`, { metodo: 'DELETE', token })).status, 403);
  const { datos } = await api('/incidencias', { token });
  assert.equal(datos.find((i) => i.id === id).estado, 'pendiente');
  await pagina.close();
});

test('the administrator solves an incident; the pill and the wall\'s counter follow', async () => {
  const titulo = 'Fuga en el cuarto de contadores';
  await reportar(await tokenDe('vecino1@demo.test'), titulo);
  const pagina = await entrar('admin@demo.test');
  await pagina.locator('#count-averias-muro').filter({ hasText: /^\d+$/ }).waitFor();
  const antes = Number(await pagina.textContent('#count-averias-muro'));
  await abrirIncidencias(pagina);
  const pendientes = Number(await pastilla(pagina).textContent());

  await abrirDetalle(pagina, titulo, '#admin-incidencia-controls');
  await pagina.selectOption('#select-incidencia-estado', 'solucionado');
  await pagina.click('#admin-incidencia-controls button:has-text("Guardar")');
  await pagina.locator('#toast-message', { hasText: 'Estado de incidencia actualizado' }).waitFor();
  await pagina.locator('#modal-incidencia').waitFor({ state: 'hidden' });
  await pagina.waitForFunction((n) => document.querySelector('#nav-incidencias span').textContent === String(n), pendientes - 1);
  assert.match(await tarjeta(pagina, titulo).textContent(), /Solucionado/);

  await pagina.click('#nav-dashboard');
  await pagina.waitForFunction((n) => document.getElementById('count-averias-muro').textContent === String(n), antes - 1);
  await pagina.close();
});

test('deleting asks first: cancelled keeps the incident, accepted removes it', async () => {
  const titulo = 'Papelera del patio rota';
  await reportar(await tokenDe('vecino2@demo.test'), titulo);
  const pagina = await entrar('presidente@demo.test');
  await abrirIncidencias(pagina);
  await abrirDetalle(pagina, titulo, '#admin-incidencia-controls');

  let pregunta = '';
  pagina.once('dialog', (d) => { pregunta = d.message(); d.dismiss(); });
  await pagina.click('text=Borrar incidencia permanentemente');
  assert.equal(pregunta, '¿Estás seguro de que deseas eliminar este registro de avería permanentemente?');
  assert.ok(await pagina.isVisible('#modal-incidencia'));
  assert.ok(await idDe(titulo));

  pagina.once('dialog', (d) => d.accept());
  await pagina.click('text=Borrar incidencia permanentemente');
  await pagina.locator('#toast-message', { hasText: 'Avería eliminada del registro' }).waitFor();
  await tarjeta(pagina, titulo).waitFor({ state: 'detached' });
  const { datos } = await api('/incidencias', { token: await tokenDe('presidente@demo.test') });
  assert.equal(datos.some((i) => i.titulo === titulo), false);
  await pagina.close();
});

test('a title made of markup shows as text in the list, the detail and the wall', async () => {
  const hostil = '<img src=x onerror=alert(1)>';
  await reportar(await tokenDe('vecino2@demo.test'), hostil, '<script>alert(2)</script>\n<b>negrita</b>');
  const pagina = await entrar('vecino1@demo.test');
  let dialogos = 0;
  pagina.on('dialog', (d) => { dialogos += 1; d.dismiss(); });

  const feed = pagina.locator('#contenedor-actividad-reciente-muro p[title]', { hasText: hostil });
  await feed.first().waitFor();
  assert.equal(await feed.first().getAttribute('title'), hostil);

  await abrirIncidencias(pagina);
  const card = tarjeta(pagina, hostil);
  assert.equal(await card.locator('h3').textContent(), hostil);
  assert.match(await card.textContent(), /<script>alert\(2\)<\/script>/);
  await card.click();
  await pagina.locator('#modal-incidencia').waitFor({ state: 'visible' });
  assert.equal(await pagina.textContent('#modal-incidencia-titulo'), hostil);
  assert.equal(sinCR(await pagina.textContent('#modal-incidencia-desc')), '<script>alert(2)</script>\n<b>negrita</b>');
  await capturar(pagina, 'incidencia-hostil');

  assert.equal(await pagina.locator('img[src="x"], #modal-incidencia-desc b').count(), 0);
  assert.equal(dialogos, 0);
  await pagina.close();
});

test('a long list opens with its first cards and draws the rest while scrolling; the counters cover all', async () => {
  const lista = Array.from({ length: 130 }, (_, i) => ({
    id: 5000 + i, titulo: `Larga ${i + 1}`, descripcion: 'x', estado: i % 2 ? 'pendiente' : 'en_proceso', usuario_id: 1,
  }));
  const pagina = await entrar('vecino1@demo.test');
  await pagina.route('**/api/incidencias', (ruta) => ruta.fulfill({ json: lista }));
  await abrirIncidencias(pagina);
  assert.equal((await chips(pagina))[0], 'Todas (130)');
  assert.equal(await pastilla(pagina).textContent(), '65');
  const tarjetas = pagina.locator('#contenedor-incidencias article');
  assert.ok(await tarjetas.count() < 130);
  await esperarHasta(async () => {
    if ((await tarjetas.count()) >= 130) return true;
    await pagina.evaluate(() => { const v = document.getElementById('main-scroll'); v.scrollTop = v.scrollHeight; });
    return false;
  }, { paso: 50 });
  assert.equal(await tarjetas.count(), 130);
  assert.equal(await tarjetas.last().locator('h3').textContent(), 'Larga 130');
  await pagina.close();
});
