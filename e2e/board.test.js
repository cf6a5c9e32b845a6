// The notice board, the queries to the board and the neighbours' ads as residents and the board
// use them: the pinned order and the wall's banner, private questions and official answers,
// the client-side search, publishing, reporting and renewing ads, and hostile texts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarEntorno, api, tokenDe, API, capturar, esperarHasta } from './lib/harness.js';

const FOTO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web/public/icon-512.png');
const HOSTIL = '<img src=x onerror=alert(1)>';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

// A signed-in page that fails the test if any record text ever ran as markup.
async function entrar(email) {
  const pagina = await entorno.paginaDe(email);
  pagina.alertas = 0;
  pagina.on('dialog', (d) => {
    if (d.type() === 'alert') pagina.alertas += 1;
  });
  return pagina;
}

const sinCR = (texto) => texto.replace(/\r\n/g, '\n');
const toast = (pagina, texto) => pagina.locator('#toast-message', { hasText: texto }).waitFor();
const aceptarConfirmacion = (pagina) => pagina.once('dialog', (d) => d.accept());

async function como(email, ruta, opciones = {}) {
  return api(ruta, { ...opciones, token: await tokenDe(email) });
}

// ---- notices ----

const tarjetasAviso = (pagina) => pagina.locator('#contenedor-avisos article');

async function abrirAvisos(pagina) {
  await pagina.click('#nav-avisos');
  await tarjetasAviso(pagina).first().waitFor();
}

test('notices: pinned first, newest first; the wall\'s banner fills only once the board is opened', async () => {
  for (const [titulo, tipo, es_destacado] of [['Fijado general reciente', 'general', true], ['Urgente sin fijar', 'urgente', false]]) {
    assert.equal((await como('admin@demo.test', '/avisos', { metodo: 'POST', json: { titulo, contenido: 'x', tipo, es_destacado } })).status, 201);
  }
  const { datos } = await como('vecino1@demo.test', '/avisos');
  const instante = (a) => Date.parse(a.fecha_creacion);
  const esperado = [...datos].sort((a, b) => (b.es_destacado - a.es_destacado) || (instante(b) - instante(a))).map((a) => a.titulo);
  // The banner's choice: the first pinned urgent notice, here the demo's "Corte de agua".
  const alerta = datos.filter((a) => a.es_destacado).find((a) => a.tipo === 'urgente');

  const pagina = await entrar('vecino1@demo.test');
  await pagina.locator('#contenedor-actividad-reciente-muro > div').first().waitFor();
  assert.ok(await pagina.isHidden('#alerta-global'), 'hidden until the notice board is opened');
  await abrirAvisos(pagina);
  assert.deepEqual(await tarjetasAviso(pagina).locator('h3').allTextContents(), esperado);
  assert.equal(await pagina.locator('#btn-nuevo-aviso').isVisible(), false);
  assert.equal(await tarjetasAviso(pagina).locator('button').count(), 0, 'a resident gets no card controls');
  await capturar(pagina, 'avisos-vecino');
  await pagina.click('#nav-dashboard');
  await pagina.locator('#alerta-global').waitFor({ state: 'visible' });
  assert.equal(await pagina.textContent('#alerta-global-titulo'), alerta.titulo);
  assert.equal(await pagina.textContent('#alerta-global-contenido'), alerta.contenido);
  await capturar(pagina, 'muro-alerta');
  await pagina.close();
});

test('notices: the board publishes, edits, pins and deletes; markup stays text', async () => {
  const pagina = await entrar('admin@demo.test');
  await abrirAvisos(pagina);
  await pagina.click('#btn-nuevo-aviso');
  await pagina.locator('#modal-aviso-content:not(.scale-95)').waitFor();
  assert.equal(await pagina.textContent('#modal-aviso-titulo'), 'Nuevo Aviso');
  await pagina.fill('#input-aviso-titulo', HOSTIL);
  await pagina.fill('#input-aviso-contenido', '<b>Primera</b> línea\nSegunda línea');
  await pagina.selectOption('#select-aviso-tipo', 'urgente');
  await pagina.check('#checkbox-aviso-destacado');
  await pagina.click('#form-aviso button[type="submit"]');
  await toast(pagina, 'Nuevo aviso publicado');
  await pagina.locator('#modal-aviso').waitFor({ state: 'hidden' });
  const primera = tarjetasAviso(pagina).first();
  await primera.locator('h3', { hasText: HOSTIL }).waitFor();
  assert.equal(sinCR(await primera.locator('p').first().textContent()), '<b>Primera</b> línea\nSegunda línea');
  assert.match(await primera.textContent(), /URGENTE/);
  // The newest pinned urgent notice is now the banner's.
  await pagina.click('#nav-dashboard');
  await pagina.locator('#alerta-global-titulo', { hasText: HOSTIL }).waitFor();

  // Edit: the dialog comes filled from the back end.
  await abrirAvisos(pagina);
  await primera.hover();
  await primera.locator('button[title="Editar"]').click();
  await pagina.locator('#modal-aviso-content:not(.scale-95)').waitFor();
  assert.equal(await pagina.textContent('#modal-aviso-titulo'), 'Editar Aviso');
  assert.equal(await pagina.inputValue('#input-aviso-titulo'), HOSTIL);
  assert.equal(await pagina.inputValue('#select-aviso-tipo'), 'urgente');
  assert.ok(await pagina.isChecked('#checkbox-aviso-destacado'));
  await capturar(pagina, 'aviso-editar');
  await pagina.fill('#input-aviso-titulo', 'Aviso corregido');
  await pagina.click('#form-aviso button[type="submit"]');
  await toast(pagina, 'Aviso actualizado');
  await tarjetasAviso(pagina).first().locator('h3', { hasText: 'Aviso corregido' }).waitFor();

  // Unpin: it leaves the pinned group.
  const tarjeta = tarjetasAviso(pagina).filter({ hasText: 'Aviso corregido' });
  await tarjeta.hover();
  await tarjeta.locator('button[title="Quitar destacado"]').click();
  await toast(pagina, 'Aviso desfijado');
  await pagina.waitForFunction(() => document.querySelector('#contenedor-avisos article h3').textContent !== 'Aviso corregido');
  await tarjeta.locator('button[title="Destacar"]').waitFor({ state: 'attached' });

  // Delete: declining sends nothing; accepting removes it.
  let pregunta = '';
  pagina.once('dialog', (d) => { pregunta = d.message(); d.dismiss(); });
  await tarjeta.hover();
  await tarjeta.locator('button[title="Eliminar"]').click();
  assert.equal(pregunta, '¿Eliminar este aviso de forma permanente?');
  assert.equal(await tarjeta.count(), 1);
  aceptarConfirmacion(pagina);
  await tarjeta.locator('button[title="Eliminar"]').click();
  await toast(pagina, 'Aviso eliminado');
  await tarjeta.waitFor({ state: 'detached' });
  assert.equal(pagina.alertas, 0);
  await pagina.close();
});

test('notices: the operator publishes but gets no card controls', async () => {
  const pagina = await entrar('operador@demo.test');
  await abrirAvisos(pagina);
  assert.ok(await pagina.isVisible('#btn-nuevo-aviso'));
  assert.equal(await tarjetasAviso(pagina).locator('button').count(), 0);
  await pagina.click('#nav-dashboard');
  assert.ok(await pagina.isVisible('#btn-nuevo-aviso-dashboard'));
  await pagina.click('#btn-nuevo-aviso-dashboard');
  await pagina.locator('#modal-aviso-content:not(.scale-95)').waitFor();
  await pagina.fill('#input-aviso-titulo', 'Mantenimiento de la plataforma');
  await pagina.fill('#input-aviso-contenido', 'El domingo por la noche.');
  await pagina.click('#form-aviso button[type="submit"]');
  await toast(pagina, 'Nuevo aviso publicado');
  const { datos } = await como('vecino2@demo.test', '/avisos');
  assert.ok(datos.some((a) => a.titulo === 'Mantenimiento de la plataforma' && a.autor === 'Operador Tavelo'));
  await pagina.close();
});

// ---- queries ----

const tarjetasConsulta = (pagina) => pagina.locator('#consultas-container article');
const consultaCon = (pagina, texto) => tarjetasConsulta(pagina).filter({ hasText: texto });

async function abrirConsultas(pagina) {
  await pagina.click('#nav-consultas');
  await tarjetasConsulta(pagina).first().waitFor();
}

test('queries: a private question reaches its author and the board only; the answer shows unchanged', async () => {
  const privada = 'Privada de Luis sobre su recibo';
  const autor = await entrar('vecino2@demo.test');
  await abrirConsultas(autor);
  await autor.click('#btn-nueva-consulta');
  await autor.locator('#modal-consulta-content:not(.scale-95)').waitFor();
  await autor.fill('#input-cons-titulo', privada);
  await autor.fill('#input-cons-mensaje', `Me cobran "dos" veces l'agua.\n${HOSTIL}`);
  await autor.click('#form-consulta button[type="submit"]');
  await toast(autor, 'Consulta enviada correctamente');
  const card = consultaCon(autor, privada);
  await card.waitFor();
  assert.match(await card.textContent(), /PRIVADA/);
  assert.match(await card.textContent(), /PENDIENTE/);

  // Another resident: neither in the page nor through the raw call.
  const otro = await entrar('vecino1@demo.test');
  await abrirConsultas(otro);
  assert.equal(await consultaCon(otro, privada).count(), 0);
  const { datos } = await como('vecino1@demo.test', '/consultas');
  assert.equal(datos.some((c) => c.titulo === privada), false);
  const yo = (await como('vecino1@demo.test', '/auth/me')).datos.usuario.id;
  assert.ok(datos.every((c) => c.es_publica || c.usuario_id === yo), 'only public questions and his own');
  await otro.close();

  // The board answers from the card; the dialog shows the question exactly.
  const junta = await entrar('presidente@demo.test');
  await abrirConsultas(junta);
  const enJunta = consultaCon(junta, privada);
  await enJunta.locator('button', { hasText: 'Responder ahora' }).click();
  await junta.locator('#modal-responder-content:not(.scale-95)').waitFor();
  assert.equal(sinCR(await junta.textContent('#text-cons-mensaje-preview')), `Me cobran "dos" veces l'agua.\n${HOSTIL}`);
  const respuesta = 'Revisado: era un "error" del banco.\nSe os devolverá l\'importe.';
  await junta.fill('#input-resp-mensaje', respuesta);
  await capturar(junta, 'consulta-responder');
  await junta.click('#form-responder-consulta button[type="submit"]');
  await toast(junta, 'Respuesta enviada');
  await enJunta.locator('[data-respuesta]').waitFor();
  assert.equal(await enJunta.locator('button', { hasText: 'Responder ahora' }).count(), 0);
  await junta.close();

  await autor.reload();
  await autor.locator('#app-content').waitFor({ state: 'visible' });
  await abrirConsultas(autor);
  const respondida = consultaCon(autor, privada);
  assert.equal(await respondida.locator('[data-respuesta]').textContent(), `"${respuesta}"`);
  assert.match(await respondida.textContent(), /RESPONDIDA/);
  assert.match(await respondida.textContent(), /RESPUESTA OFICIAL/);
  assert.equal(await autor.locator('#consultas-container img').count(), 0);
  assert.equal(autor.alertas, 0);
  await capturar(autor, 'consultas-respondida');
  await autor.close();
});

test('queries: the search looks into question and answer, ignoring case; the tabs narrow to one\'s own', async () => {
  const pagina = await entrar('vecino1@demo.test');
  await abrirConsultas(pagina);
  const titulos = () => tarjetasConsulta(pagina).locator('h3').allTextContents();
  // "acta" appears only in the demo answer; "JULIO" only in vecino2's question text.
  await pagina.fill('#search-consultas', 'ACTA');
  assert.deepEqual(await titulos(), ['Duda sobre el recibo de mayo']);
  await pagina.fill('#search-consultas', 'julio');
  assert.deepEqual(await titulos(), ['Horario de la piscina en verano']);
  await pagina.click('#tab-cons-mias');
  assert.equal(await tarjetasConsulta(pagina).count(), 0);
  assert.match(await pagina.textContent('#consultas-container'), /No hay consultas registradas en esta categoría\./);
  await pagina.fill('#search-consultas', '');
  const mias = await titulos();
  assert.ok(mias.includes('Ruidos en el piso de arriba') && !mias.includes('Horario de la piscina en verano'));
  // Both survive a visit to another view.
  await pagina.click('#nav-dashboard');
  await pagina.click('#nav-consultas');
  await tarjetasConsulta(pagina).first().waitFor();
  assert.deepEqual(await titulos(), mias);
  assert.match(await pagina.getAttribute('#tab-cons-mias', 'class'), /border-brand-600/);
  await pagina.close();
});

test('queries: a long list opens with its first cards, draws the rest while scrolling, and the search covers all', async () => {
  const lista = Array.from({ length: 75 }, (_, i) => ({
    id: 7000 + i, titulo: `Larga ${i + 1}`, mensaje: i === 74 ? 'la última trata del tejado' : 'x', autor: 'Ana', piso: '1º',
    es_publica: true, estado: 'pendiente', fecha_creacion: '2025-01-01T10:00:00Z', usuario_id: 1,
  }));
  const pagina = await entrar('vecino1@demo.test');
  await pagina.route('**/api/consultas', (ruta) => ruta.fulfill({ json: lista }));
  await abrirConsultas(pagina);
  const tarjetas = tarjetasConsulta(pagina);
  assert.ok(await tarjetas.count() < 75);
  await pagina.fill('#search-consultas', 'TEJADO');
  assert.deepEqual(await tarjetas.locator('h3').allTextContents(), ['Larga 75']);
  await pagina.fill('#search-consultas', '');
  await esperarHasta(async () => {
    if ((await tarjetas.count()) >= 75) return true;
    await pagina.evaluate(() => { const v = document.getElementById('main-scroll'); v.scrollTop = v.scrollHeight; });
    return false;
  }, { paso: 50 });
  assert.equal(await tarjetas.count(), 75);
  assert.equal(await tarjetas.last().locator('h3').textContent(), 'Larga 75');
  await pagina.close();
});

// ---- ads ----

const tarjetasAnuncio = (pagina) => pagina.locator('#anuncios-container article');
const anuncioCon = (pagina, texto) => tarjetasAnuncio(pagina).filter({ hasText: texto });

async function abrirAnuncios(pagina) {
  await pagina.click('#nav-anuncios');
  await tarjetasAnuncio(pagina).first().waitFor();
}

test('ads: published in another category than the one browsed, with a photo and a hostile text', async () => {
  const pagina = await entrar('vecino1@demo.test');
  await abrirAnuncios(pagina);
  await pagina.click('#btn-cat-mascotas');
  await pagina.locator('#anuncios-container', { hasText: 'No hay anuncios en esta categoría' }).waitFor();
  await pagina.click('text=Publicar Anuncio');
  await pagina.locator('#modal-anuncio-content:not(.scale-95)').waitFor();
  assert.equal(await pagina.inputValue('#select-anuncio-categoria'), 'venta');
  await pagina.fill('#input-anuncio-titulo', `Clases de piano ${HOSTIL}`);
  await pagina.selectOption('#select-anuncio-categoria', 'servicios');
  await pagina.fill('#input-anuncio-desc', '<b>Grado medio</b>, todas las edades.');
  await pagina.fill('#input-anuncio-contacto', '600 123 456 "Marta"');
  await pagina.setInputFiles('#input-anuncio-foto', FOTO);
  await pagina.click('#form-anuncio button[type="submit"]');
  await toast(pagina, '¡Anuncio publicado!');
  await pagina.locator('#modal-anuncio').waitFor({ state: 'hidden' });
  // Still browsing pets, where the new ad does not belong.
  assert.match(await pagina.getAttribute('#btn-cat-mascotas', 'class'), /bg-brand-600/);
  assert.equal(await anuncioCon(pagina, 'Clases de piano').count(), 0);

  await pagina.click('#btn-cat-servicios');
  const card = anuncioCon(pagina, 'Clases de piano');
  await card.waitFor();
  assert.equal(await card.locator('h3').textContent(), `Clases de piano ${HOSTIL}`);
  assert.match(await card.textContent(), /<b>Grado medio<\/b>/);
  assert.match(await card.textContent(), /600 123 456 "Marta"/);
  const src = await card.locator('img').getAttribute('src');
  assert.match(src, /^http:\/\/127\.0\.0\.1:8787\/uploads\/[0-9a-f]{32}\.png$/);
  await pagina.waitForFunction(() => document.querySelector('#anuncios-container article img')?.naturalWidth === 512);
  // His own: renew and delete, never report.
  assert.deepEqual((await card.locator('button').allTextContents()).map((t) => t.trim()), ['Renovar', 'Borrar']);
  await card.locator('button', { hasText: 'Renovar' }).click();
  await toast(pagina, 'Anuncio renovado por 30 días');
  assert.equal(pagina.alertas, 0);
  await capturar(pagina, 'anuncios-servicios');
  await pagina.close();
});

test('ads: reporting once, the board\'s extra delete, and what the operator may do', async () => {
  const titulo = 'Vendo cuna de madera';
  const formulario = new FormData();
  for (const [k, v] of Object.entries({ titulo, categoria: 'venta', descripcion: 'Como nueva', datos_contacto: '2º B' })) formulario.append(k, v);
  const r = await fetch(`${API}/anuncios`, { method: 'POST', headers: { Authorization: `Bearer ${await tokenDe('vecino1@demo.test')}` }, body: formulario });
  assert.equal(r.status, 201);

  const pagina = await entrar('vecino2@demo.test');
  await abrirAnuncios(pagina);
  const card = anuncioCon(pagina, titulo);
  assert.deepEqual((await card.locator('button').allTextContents()).map((t) => t.trim()), ['Reportar']);
  await card.locator('button', { hasText: 'Reportar' }).click();
  await pagina.locator('#modal-reportar-content:not(.scale-95)').waitFor();
  await capturar(pagina, 'anuncio-reportar');
  await pagina.click('#modal-reportar-anuncio button:has-text("Falso / Estafa")');
  await toast(pagina, 'Reporte enviado al administrador');
  await pagina.locator('#modal-reportar-anuncio').waitFor({ state: 'hidden' });
  // A second report is refused in the back end's words and the dialog stays open.
  await card.locator('button', { hasText: 'Reportar' }).click();
  await pagina.locator('#modal-reportar-content:not(.scale-95)').waitFor();
  await pagina.click('#modal-reportar-anuncio button:has-text("Spam / Publicidad")');
  await toast(pagina, 'Ya has reportado este anuncio');
  assert.ok(await pagina.isVisible('#modal-reportar-anuncio'));
  await pagina.click('#btn-cancelar-reporte');
  await pagina.locator('#modal-reportar-anuncio').waitFor({ state: 'hidden' });
  // Renewing someone else's ad is refused by the back end as well.
  const { datos } = await como('vecino2@demo.test', '/anuncios');
  const id = datos.find((a) => a.titulo === titulo).id;
  assert.equal((await como('vecino2@demo.test', `/anuncios/${id}/renew`, { metodo: 'PATCH' })).status, 403);
  await pagina.close();

  const operador = await entrar('operador@demo.test');
  await abrirAnuncios(operador);
  assert.deepEqual((await anuncioCon(operador, titulo).locator('button').allTextContents()).map((t) => t.trim()), ['Reportar']);
  await operador.close();

  const admin = await entrar('admin@demo.test');
  await abrirAnuncios(admin);
  const enAdmin = anuncioCon(admin, titulo);
  assert.equal(await enAdmin.locator('button[title="Eliminar"]').count(), 1);
  aceptarConfirmacion(admin);
  await enAdmin.locator('button[title="Eliminar"]').click();
  await toast(admin, 'Anuncio eliminado');
  await enAdmin.waitFor({ state: 'detached' });
  await admin.close();
});
