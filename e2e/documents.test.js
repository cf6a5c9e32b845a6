// The document archive as the board and the residents use it: upload with its progress, download
// byte for byte under the file's own name (quotes and an apostrophe included), the size cap's
// message, categories, deletion, a hostile title, and rights and scoping on every call.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { iniciarEntorno, api, API, capturar, PLAZO_MEGAS } from './lib/harness.js';
import { fichaDe } from './lib/fichas.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const entrar = (email) => entorno.paginaDe(email);
const tokenDe = fichaDe;

const pdf = (texto) => Buffer.from(`%PDF-1.4\n% ${texto}\n${'0123456789'.repeat(300)}\n%%EOF\n`);

async function abrirDocumentos(pagina) {
  await pagina.click('#nav-documentos');
  await pagina.locator('#filtros-documentos button').first().waitFor();
}

const tarjeta = (pagina, titulo) => pagina.locator('#contenedor-documentos article', { has: pagina.locator('h4', { hasText: titulo }) });

async function subirPorDialogo(pagina, { titulo, categoria = 'actas', nombre, contenido }) {
  await pagina.click('#btn-subir-documento');
  await pagina.locator('#modal-documento-content:not(.scale-95)').waitFor();
  await pagina.fill('#input-doc-titulo', titulo);
  await pagina.selectOption('#select-doc-cat', categoria);
  await pagina.setInputFiles('#input-doc-archivo', entorno.archivoEnDisco(nombre, contenido), { timeout: PLAZO_MEGAS });
  await pagina.click('#btn-submit-documento');
}

async function descargar(pagina, card) {
  const [descarga] = await Promise.all([pagina.waitForEvent('download'), card.locator('button', { hasText: 'Descargar' }).click()]);
  return { nombre: descarga.suggestedFilename(), bytes: fs.readFileSync(await descarga.path()) };
}

async function subirPorApi(titulo, contenido, nombre = 'doc.pdf', email = 'admin@demo.test') {
  const f = new FormData();
  f.append('titulo', titulo);
  f.append('categoria', 'otros');
  f.append('archivo', new Blob([contenido]), nombre);
  const r = await fetch(`${API}/documentos`, { method: 'POST', headers: { Authorization: `Bearer ${await tokenDe(email)}` }, body: f });
  return { status: r.status, datos: await r.json() };
}

test('the board uploads a PDF named with quotes and an apostrophe, with progress; it downloads byte for byte', async () => {
  const pagina = await entrar('admin@demo.test');
  await abrirDocumentos(pagina);
  const contenido = pdf('acta final');
  const nombre = 'Acta "final" d\'Olivos.pdf';
  // Held back a moment, so the upload's progress can be seen.
  await pagina.route('**/api/documentos', async (ruta) => {
    if (ruta.request().method() === 'POST') await new Promise((r) => setTimeout(r, 600));
    await ruta.continue();
  });
  await subirPorDialogo(pagina, { titulo: 'Acta de la junta extraordinaria', nombre, contenido });
  const boton = pagina.locator('#btn-submit-documento');
  await pagina.locator('#btn-submit-documento:has-text("Subiendo...")').waitFor();
  assert.ok(await boton.isDisabled());
  assert.ok(await pagina.isVisible('#documento-progreso'));
  await capturar(pagina, 'documento-subiendo');
  await pagina.locator('#toast-message', { hasText: 'Documento subido correctamente' }).waitFor();
  await pagina.locator('#modal-documento').waitFor({ state: 'hidden' });
  assert.equal(await boton.textContent(), 'Subir al Archivo');
  assert.ok(await boton.isEnabled());

  const card = tarjeta(pagina, 'Acta de la junta extraordinaria');
  await card.waitFor();
  assert.match(await card.textContent(), /Actas de Juntas/);
  assert.match(await card.textContent(), new RegExp(`${Math.round(contenido.length / 1024)} KB •`));
  assert.match(await card.textContent(), /Subido por: Administración de Fincas Olivos/);
  assert.match(await card.locator('i.fa-file-pdf').getAttribute('class'), /text-red-500/);
  const { datos } = await api('/documentos', { token: await tokenDe('admin@demo.test') });
  assert.equal(datos.find((d) => d.titulo === 'Acta de la junta extraordinaria').nombre_original, nombre);

  // The page hands the name over exactly; Chromium itself then writes '"' as '_' when it saves.
  await pagina.evaluate(() => {
    const clic = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function registrar() { window.nombreDescarga = this.download; return clic.call(this); };
  });
  const bajada = await descargar(pagina, card);
  assert.ok(bajada.bytes.equals(contenido), 'the same bytes come back');
  assert.equal(await pagina.evaluate(() => window.nombreDescarga), nombre);
  assert.equal(bajada.nombre, nombre.replaceAll('"', '_'));
  await capturar(pagina, 'documentos-lista');
  await pagina.close();
});

test('a file named with a literal %22 and a bare % keeps its name as typed', async () => {
  const pagina = await entrar('admin@demo.test');
  await abrirDocumentos(pagina);
  const nombre = 'Informe 100%22 al 50% "final".pdf';
  await subirPorDialogo(pagina, { titulo: 'Informe de porcentajes', nombre, contenido: pdf('porcentajes') });
  await pagina.locator('#toast-message', { hasText: 'Documento subido correctamente' }).waitFor();
  const { datos } = await api('/documentos', { token: await tokenDe('admin@demo.test') });
  assert.equal(datos.find((d) => d.titulo === 'Informe de porcentajes').nombre_original, nombre);
  await pagina.close();
});

test('an 11 MB file is answered with the server\'s message; the dialog stays open and the button comes back', async () => {
  const pagina = await entrar('presidente@demo.test');
  await abrirDocumentos(pagina);
  const grande = Buffer.concat([pdf('grande'), Buffer.alloc(11 * 1024 * 1024, 0x20)]);
  // Every value the progress bar takes on the way.
  await pagina.evaluate(() => {
    window.progresos = [];
    new MutationObserver(() => window.progresos.push(Number(document.getElementById('documento-progreso').getAttribute('aria-valuenow'))))
      .observe(document.getElementById('documento-progreso'), { attributes: true, attributeFilter: ['aria-valuenow'] });
  });
  await subirPorDialogo(pagina, { titulo: 'Planos del edificio', nombre: 'planos.pdf', contenido: grande });
  await pagina.locator('#toast-message', { hasText: 'El archivo supera el tamaño máximo de 10 MB' }).waitFor({ timeout: PLAZO_MEGAS });
  const progresos = await pagina.evaluate(() => window.progresos);
  assert.ok(progresos.includes(100), `the bar reached 100 %: ${progresos}`);
  assert.ok(await pagina.isVisible('#modal-documento'));
  await pagina.locator('#btn-submit-documento:has-text("Subir al Archivo")').waitFor();
  assert.ok(await pagina.isEnabled('#btn-submit-documento'));
  assert.equal(await tarjeta(pagina, 'Planos del edificio').count(), 0);
  await pagina.close();
});

test('a resident lists by category and downloads, but neither uploads nor deletes; the operator uploads only', async () => {
  const vecino = await entrar('vecino1@demo.test');
  await abrirDocumentos(vecino);
  assert.ok(await vecino.isHidden('#btn-subir-documento'));
  assert.equal(await vecino.locator('#contenedor-documentos button[title="Eliminar"]').count(), 0);
  const { datos } = await api('/documentos', { token: await tokenDe('vecino1@demo.test') });
  const barra = vecino.locator('#filtros-documentos button');
  assert.match(await barra.nth(0).textContent(), new RegExp(`Todos los Archivos\\s+${datos.length}`));
  // Normativa holds nothing in this community: no count, and an empty folder when chosen.
  const normativa = vecino.locator('#filtros-documentos button[data-categoria="normativa"]');
  assert.equal((await normativa.textContent()).trim(), 'Normativa Interna');
  await normativa.click();
  await vecino.locator('#contenedor-documentos', { hasText: 'Carpeta vacía' }).waitFor();
  await vecino.click('#filtros-documentos button[data-categoria="cuentas"]');
  const presupuesto = tarjeta(vecino, 'Presupuesto anual 2026');
  await presupuesto.waitFor();
  assert.equal(await vecino.locator('#contenedor-documentos article').count(), datos.filter((d) => d.categoria === 'cuentas').length);

  const bajada = await descargar(vecino, presupuesto);
  const doc = datos.find((d) => d.titulo === 'Presupuesto anual 2026');
  const directo = await fetch(`${API}/documentos/${doc.id}/archivo`, { headers: { Authorization: `Bearer ${await tokenDe('vecino1@demo.test')}` } });
  assert.ok(bajada.bytes.equals(Buffer.from(await directo.arrayBuffer())));
  assert.equal(bajada.nombre, 'Presupuesto 2026.pdf');
  await capturar(vecino, 'documentos-vecino');
  await vecino.close();

  const operador = await entrar('operador@demo.test');
  await abrirDocumentos(operador);
  assert.ok(await operador.isVisible('#btn-subir-documento'));
  assert.equal(await operador.locator('#contenedor-documentos button[title="Eliminar"]').count(), 0);
  await operador.close();
});

test('downloads read the body: a 2xx body that parses as JSON is refused whatever its type, a file is saved', async () => {
  const { datos: doc } = await subirPorApi('Cifra suelta', pdf('42'));
  const pagina = await entrar('vecino2@demo.test');
  await abrirDocumentos(pagina);
  const card = tarjeta(pagina, 'Cifra suelta');
  const bajada = await descargar(pagina, card);
  assert.ok(bajada.bytes.equals(pdf('42')));
  // Every save goes through a link's click: none may happen for these.
  await pagina.evaluate(() => {
    window.descargas = 0;
    const clic = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function contar() { if (this.download) window.descargas += 1; return clic.call(this); };
  });
  for (const respuesta of [
    { status: 200, contentType: 'application/pdf', body: '{"mensaje":"Sesión caducada"}' },
    { status: 200, contentType: 'application/octet-stream', body: '42' },
    { status: 200, json: { mensaje: 'no' } },
  ]) {
    await pagina.route(`**/api/documentos/${doc.id}/archivo`, (r) => r.fulfill(respuesta), { times: 1 });
    await pagina.evaluate(() => document.getElementById('toast-message').replaceChildren());
    await card.locator('button', { hasText: 'Descargar' }).click();
    await pagina.locator('#toast-message', { hasText: 'No se pudo descargar el archivo' }).waitFor();
  }
  assert.equal(await pagina.evaluate(() => window.descargas), 0);
  await pagina.close();
});

test('the board deletes after confirming; a hostile title shows as text', async () => {
  const hostil = '<img src=x onerror=alert(1)> Acta';
  assert.equal((await subirPorApi(hostil, pdf('hostil'), '<b>x</b>.pdf')).status, 201);
  const pagina = await entrar('admin@demo.test');
  let preguntas = [];
  pagina.on('dialog', (d) => { preguntas.push(d.message()); d.accept(); });
  await abrirDocumentos(pagina);
  const card = tarjeta(pagina, hostil);
  await card.waitFor();
  assert.equal(await card.locator('h4').textContent(), hostil);
  assert.equal(await pagina.locator('#contenedor-documentos img, #contenedor-documentos b').count(), 0);
  assert.equal(preguntas.length, 0);
  await card.hover();
  await card.locator('button[title="Eliminar"]').click();
  await pagina.locator('#toast-message', { hasText: 'Documento eliminado' }).waitFor();
  await card.waitFor({ state: 'detached' });
  assert.deepEqual(preguntas, ['¿Eliminar este documento de la comunidad permanentemente?']);
  await pagina.close();
});

test('rights and community scoping on every call', async () => {
  const { datos: doc } = await subirPorApi('Solo comunidad 1', pdf('c1'));
  const [vecino, operador, admin2] = await Promise.all(['vecino1@demo.test', 'operador@demo.test', 'admin2@demo.test'].map((e) => tokenDe(e)));
  const ruta = `/documentos/${doc.id}`;
  assert.equal((await subirPorApi('De un vecino', pdf('v'), 'v.pdf', 'vecino1@demo.test')).status, 403);
  assert.equal((await api(ruta, { metodo: 'DELETE', token: vecino })).status, 403);
  assert.equal((await api(ruta, { metodo: 'DELETE', token: operador })).status, 403);
  assert.equal((await api(ruta, { metodo: 'DELETE', token: admin2 })).status, 404);
  assert.equal((await api(`${ruta}/archivo`, { token: admin2 })).status, 404);
  const { datos } = await api('/documentos', { token: admin2 });
  assert.equal(datos.some((d) => d.id === doc.id), false);
  for (const r of ['/documentos', `${ruta}/archivo`]) assert.equal((await api(r)).status, 401);
  assert.equal((await api(`${ruta}/archivo`, { token: vecino })).status, 200);
});
