// Opinion polls as the board and the residents use them: a poll created from messy option
// lines and voted for, the result percentages, a double-clicked vote, closing a poll, the
// anonymous comments with their 280-character limit, a hostile text, rights and scoping.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, API, capturar, retenerPrimera } from './lib/harness.js';
import { fichaDe } from './lib/fichas.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const entrar = (email) => entorno.paginaDe(email);
const tokenDe = fichaDe;

async function abrirSondeos(pagina) {
  await pagina.click('#nav-votaciones');
  await pagina.locator('#votacion-activa-container > *').first().waitFor();
}

const tarjeta = (pagina, titulo) => pagina.locator('#view-votaciones article', { has: pagina.locator('h4', { hasText: titulo }) });
const resultados = (card) => card.locator('[data-resultado]').allTextContents();

// A poll made through the back end as the editor sends it (set-up).
async function crearSondeo(titulo, opciones, token) {
  const formulario = new FormData();
  formulario.append('titulo', titulo);
  formulario.append('descripcion', '');
  formulario.append('fecha_fin', '');
  formulario.append('opciones', JSON.stringify(opciones));
  const r = await fetch(`${API}/votaciones`, { method: 'POST', headers: { Authorization: `Bearer ${token ?? await tokenDe('admin@demo.test')}` }, body: formulario });
  assert.equal(r.status, 201);
  return (await r.json()).id;
}

const votar = async (id, opcion, email) => api(`/votaciones/${id}/votar`, { metodo: 'POST', token: await tokenDe(email), json: { opcion } });

async function sondeo(id, email = 'admin@demo.test') {
  const { datos } = await api('/votaciones', { token: await tokenDe(email) });
  return datos.find((v) => v.id === id);
}

test('the board creates a poll from messy option lines; a resident votes for the quoted one', async () => {
  const admin = await entrar('admin@demo.test');
  await abrirSondeos(admin);
  await admin.click('#btn-nueva-votacion');
  await admin.locator('#modal-votacion-content:not(.scale-95)').waitFor();
  assert.equal(await admin.textContent('#modal-votacion-titulo-text'), 'Nuevo Sondeo');
  assert.ok(await admin.isHidden('#edit-status-container'));
  await admin.fill('#input-vot-titulo', 'Color de la fachada');
  await admin.fill('#input-vot-desc', 'Elegid entre los tres tonos.');
  await admin.fill('#input-vot-opciones', '  Blanco roto \n\n"Crema" de l\'Empordà\n   \nGris <perla>\n');
  await admin.fill('#input-vot-fin', '2026-12-31');
  await capturar(admin, 'sondeo-nuevo');
  await admin.click('#btn-submit-votacion');
  await admin.locator('#toast-message', { hasText: 'Sondeo creado' }).waitFor();
  const card = tarjeta(admin, 'Color de la fachada');
  await card.waitFor();
  assert.deepEqual(await card.locator('button[onclick^="votarOpcion"] span').allTextContents(), ['Blanco roto', '"Crema" de l\'Empordà', 'Gris <perla>']);
  assert.match(await card.textContent(), /PENDIENTE/);
  // The end date is the calendar day typed, whatever the time zone.
  const dia = await admin.evaluate(() => new Date(2026, 11, 31).toLocaleDateString());
  assert.match(await card.textContent(), new RegExp(`Finaliza: ${dia.replace(/\./g, '\\.')}`));

  const vecino = await entrar('vecino1@demo.test');
  await abrirSondeos(vecino);
  const suya = tarjeta(vecino, 'Color de la fachada');
  assert.equal(await suya.locator('button[title="Editar"]').count(), 0, 'residents get no edit buttons');
  await suya.locator('button', { hasText: '"Crema" de l\'Empordà' }).click();
  await vecino.locator('#toast-message', { hasText: '¡Tu opinión ha sido registrada!' }).waitFor();
  await suya.locator('text=VOTO EMITIDO').waitFor();
  assert.deepEqual(await resultados(suya), ['0% (0)', '100% (1)', '0% (0)']);
  assert.match(await suya.textContent(), /1 vecinos/);
  await capturar(vecino, 'sondeo-votado');

  // The editor reads the stored date back unchanged, shows the options read-only. (Both pages
  // share one browser profile, so the board's page is not reloaded: it would sign in as the last user.)
  await admin.click('#nav-dashboard');
  await abrirSondeos(admin);
  await tarjeta(admin, 'Color de la fachada').hover();
  await tarjeta(admin, 'Color de la fachada').locator('button[title="Editar"]').click();
  await admin.locator('#modal-votacion-content:not(.scale-95)').waitFor();
  assert.equal(await admin.inputValue('#input-vot-fin'), '2026-12-31');
  assert.ok(await admin.isDisabled('#input-vot-opciones'));
  assert.equal(await admin.inputValue('#input-vot-opciones'), 'Blanco roto\n"Crema" de l\'Empordà\nGris <perla>');
  await admin.click('#form-votacion button:has-text("Cancelar")');
  await admin.close();
  await vecino.close();
});

test('options that look like numbers keep the order they were given: cards, results and editor', async () => {
  const pagina = await entrar('presidente@demo.test');
  await abrirSondeos(pagina);
  await pagina.click('#btn-nueva-votacion');
  await pagina.locator('#modal-votacion-content:not(.scale-95)').waitFor();
  await pagina.fill('#input-vot-titulo', 'Plazas de aparcamiento');
  await pagina.fill('#input-vot-opciones', '10\n5\nNinguna');
  await pagina.click('#btn-submit-votacion');
  await pagina.locator('#toast-message', { hasText: 'Sondeo creado' }).waitFor();
  const card = tarjeta(pagina, 'Plazas de aparcamiento');
  await card.waitFor();
  const orden = ['10', '5', 'Ninguna'];
  assert.deepEqual(await card.locator('button[onclick^="votarOpcion"] span').allTextContents(), orden);
  await card.locator('button', { hasText: /^\s*5\s*$/ }).click();
  await card.locator('text=VOTO EMITIDO').waitFor();
  assert.deepEqual((await card.locator('[data-opcion] span:first-child').allTextContents()).map((t) => t.trim()), orden);
  assert.deepEqual(await resultados(card), ['0% (0)', '100% (1)', '0% (0)']);
  await card.hover();
  await card.locator('button[title="Editar"]').click();
  await pagina.locator('#modal-votacion-content:not(.scale-95)').waitFor();
  assert.equal(await pagina.inputValue('#input-vot-opciones'), orden.join('\n'));
  await pagina.click('#form-votacion button:has-text("Cancelar")');
  await pagina.close();
});

test('percentages of the examples: 75/25 with 4 voters, 33 three times', async () => {
  const a = await crearSondeo('Tres contra uno', ['A', 'B']);
  for (const email of ['vecino1@demo.test', 'vecino2@demo.test', 'presidente@demo.test']) assert.equal((await votar(a, 'A', email)).status, 201);
  assert.equal((await votar(a, 'B', 'admin@demo.test')).status, 201);
  const b = await crearSondeo('Empate a tres', ['A', 'B', 'C']);
  assert.equal((await votar(b, 'A', 'vecino1@demo.test')).status, 201);
  assert.equal((await votar(b, 'B', 'vecino2@demo.test')).status, 201);
  assert.equal((await votar(b, 'C', 'admin@demo.test')).status, 201);

  const pagina = await entrar('admin@demo.test');
  await abrirSondeos(pagina);
  assert.deepEqual(await resultados(tarjeta(pagina, 'Tres contra uno')), ['75% (3)', '25% (1)']);
  assert.equal(await tarjeta(pagina, 'Tres contra uno').locator('[data-participacion]').textContent(), '4 vecinos');
  assert.deepEqual(await resultados(tarjeta(pagina, 'Empate a tres')), ['33% (1)', '33% (1)', '33% (1)']);
  await pagina.close();
});

test('a double-clicked vote sends one request, counts once and leaves the success on screen', async () => {
  const id = await crearSondeo('Doble clic', ['Sí', 'No']);
  const pagina = await entrar('vecino2@demo.test');
  await abrirSondeos(pagina);
  const { envios: votos, soltar } = await retenerPrimera(pagina, 'POST', new RegExp(`/votaciones/${id}/votar$`));
  await tarjeta(pagina, 'Doble clic').locator('button', { hasText: 'Sí' }).dblclick();
  soltar();
  await tarjeta(pagina, 'Doble clic').locator('text=VOTO EMITIDO').waitFor();
  assert.equal(votos.length, 1);
  assert.equal(await pagina.textContent('#toast-message'), '¡Tu opinión ha sido registrada!');
  assert.deepEqual((await sondeo(id)).opciones, { Sí: 1, No: 0 });
  await pagina.close();
});

test('editing a poll to finished keeps its votes, moves it to the history and takes no new vote', async () => {
  const id = await crearSondeo('Horario de la pista', ['Mañana', 'Tarde']);
  assert.equal((await votar(id, 'Tarde', 'vecino1@demo.test')).status, 201);
  const pagina = await entrar('presidente@demo.test');
  await abrirSondeos(pagina);
  const card = tarjeta(pagina, 'Horario de la pista');
  await card.hover();
  await card.locator('button[title="Editar"]').click();
  await pagina.locator('#modal-votacion-content:not(.scale-95)').waitFor();
  assert.equal(await pagina.textContent('#modal-votacion-titulo-text'), 'Editar Sondeo');
  assert.equal(await pagina.textContent('#btn-submit-votacion'), 'Guardar Cambios');
  await pagina.selectOption('#select-vot-estado', 'finalizada');
  await pagina.click('#btn-submit-votacion');
  await pagina.locator('#toast-message', { hasText: 'Sondeo actualizado' }).waitFor();
  const pasada = pagina.locator('#votaciones-pasadas-container article', { hasText: 'Horario de la pista' });
  await pasada.waitFor();
  assert.match(await pasada.textContent(), /FINALIZADA/);
  assert.deepEqual(await resultados(pasada), ['0% (0)', '100% (1)']);
  assert.deepEqual((await sondeo(id)).opciones, { Mañana: 0, Tarde: 1 });

  const tarde = await votar(id, 'Mañana', 'vecino2@demo.test');
  assert.equal(tarde.status, 409);
  assert.ok(tarde.datos.mensaje);
  // The closed poll keeps its comments readable and shows the closed note instead of a field.
  await pasada.locator('button', { hasText: 'Comentarios de vecinos' }).click();
  await pasada.locator('text=El sondeo ha finalizado. No se admiten nuevos comentarios.').waitFor();
  assert.equal(await pasada.locator('textarea').count(), 0);
  await capturar(pagina, 'sondeo-finalizado');
  await pagina.close();
});

test('comments: anonymous, markup shown as text, the 281st character refused by field and server', async () => {
  const id = await crearSondeo('Bicicletas en el patio', ['Sí', 'No']);
  const pagina = await entrar('vecino1@demo.test');
  let dialogos = 0;
  pagina.on('dialog', (d) => { dialogos += 1; d.dismiss(); });
  await abrirSondeos(pagina);
  const card = tarjeta(pagina, 'Bicicletas en el patio');
  await card.locator('button', { hasText: 'Comentarios de vecinos' }).click();
  const lista = pagina.locator(`#comentarios-lista-${id}`);
  await lista.locator('text=No hay comentarios todavía. ¡Sé el primero!').waitFor();

  const campo = pagina.locator(`#input-comm-${id}`);
  const contador = pagina.locator(`#counter-comm-${id}`);
  await campo.fill('x'.repeat(261));
  assert.equal(await contador.textContent(), '261 / 280');
  assert.match(await contador.getAttribute('class'), /text-amber-500/);
  await campo.fill('x'.repeat(281));
  assert.equal((await campo.inputValue()).length, 280, 'the field stops at 280');
  const servidor = await api(`/votaciones/${id}/comentarios`, { metodo: 'POST', token: await tokenDe('vecino1@demo.test'), json: { contenido: 'x'.repeat(281) } });
  assert.equal(servidor.status, 400);
  assert.ok(servidor.datos.mensaje);

  const hostil = '<img src=x onerror=alert(1)> <b>negrita</b>';
  await campo.fill(`   ${hostil}  `);
  await pagina.click(`#btn-comm-${id}`);
  await lista.locator('p', { hasText: hostil }).waitFor();
  assert.equal(await contador.textContent(), '0 / 280');
  assert.match(await contador.getAttribute('class'), /text-gray-400/);
  assert.equal(await campo.inputValue(), '');
  assert.match(await lista.textContent(), /Vecino de la comunidad/);
  assert.doesNotMatch(await lista.textContent(), /Ana|vecino1/);
  assert.equal(await lista.locator('img, b').count(), 0);
  assert.equal(await lista.locator('button[title="Eliminar"]').count(), 0, 'residents delete nothing');
  assert.equal(dialogos, 0);
  await capturar(pagina, 'sondeo-comentarios');

  // The board deletes, after confirming.
  const admin = await entrar('admin@demo.test');
  await abrirSondeos(admin);
  await tarjeta(admin, 'Bicicletas en el patio').locator('button', { hasText: 'Comentarios de vecinos' }).click();
  const suya = admin.locator(`#comentarios-lista-${id}`);
  await suya.locator('p', { hasText: hostil }).waitFor();
  admin.once('dialog', (d) => d.accept());
  await suya.locator('div.group\\/comentario').first().hover();
  await suya.locator('button[title="Eliminar"]').first().click();
  await suya.locator('text=No hay comentarios todavía. ¡Sé el primero!').waitFor();
  await admin.close();
  await pagina.close();
});

test('a comment list that is refused says so instead of spinning', async () => {
  const id = await crearSondeo('Lista rechazada', ['A', 'B']);
  const pagina = await entrar('vecino2@demo.test');
  await pagina.route(`**/api/votaciones/${id}/comentarios`, (r) => r.fulfill({ status: 500, json: { mensaje: 'x' } }));
  await abrirSondeos(pagina);
  await tarjeta(pagina, 'Lista rechazada').locator('button', { hasText: 'Comentarios de vecinos' }).click();
  await pagina.locator(`#comentarios-lista-${id}`, { hasText: 'Error al cargar comentarios' }).waitFor();
  // A refused load of the list shows its red line, and the next good load brings the sections back.
  await pagina.route('**/api/votaciones', (r) => r.fulfill({ status: 500, json: {} }), { times: 1 });
  await pagina.click('#nav-incidencias');
  await pagina.click('#nav-votaciones');
  await pagina.locator('#votaciones-estado', { hasText: 'Error al cargar consultas' }).waitFor();
  assert.ok(await pagina.isHidden('#votacion-activa-container'));
  await pagina.click('#nav-incidencias');
  await abrirSondeos(pagina);
  assert.ok(await pagina.isHidden('#votaciones-estado'));
  assert.ok(await pagina.isVisible('#votacion-activa-container'));
  await pagina.close();
});

test('rights and community scoping on every call', async () => {
  const id = await crearSondeo('Solo de la comunidad 1', ['A', 'B']);
  const [vecino, operador, admin2] = await Promise.all(['vecino1@demo.test', 'operador@demo.test', 'admin2@demo.test'].map((e) => tokenDe(e)));

  // The operator sees "Nuevo Sondeo" but no edit or delete buttons; a resident sees neither.
  const op = await entrar('operador@demo.test');
  await abrirSondeos(op);
  assert.ok(await op.isVisible('#btn-nueva-votacion'));
  assert.equal(await op.locator('#view-votaciones button[title="Editar"], #view-votaciones button[title="Eliminar"]').count(), 0);
  await op.close();
  const res = await entrar('vecino2@demo.test');
  await abrirSondeos(res);
  assert.ok(await res.isHidden('#btn-nueva-votacion'));
  await res.close();

  const multipart = async (metodo, ruta, token) => {
    const f = new FormData();
    f.append('titulo', 'X');
    f.append('opciones', '["A","B"]');
    f.append('estado', 'finalizada');
    return (await fetch(API + ruta, { method: metodo, headers: { Authorization: `Bearer ${token}` }, body: f })).status;
  };
  assert.equal(await multipart('POST', '/votaciones', vecino), 403);
  assert.equal(await multipart('PUT', `/votaciones/${id}`, vecino), 403);
  assert.equal(await multipart('PUT', `/votaciones/${id}`, operador), 403);
  assert.equal(await multipart('PUT', `/votaciones/${id}`, admin2), 404);
  assert.equal((await api(`/votaciones/${id}`, { metodo: 'DELETE', token: vecino })).status, 403);
  assert.equal((await api(`/votaciones/${id}`, { metodo: 'DELETE', token: admin2 })).status, 404);
  assert.equal((await api(`/votaciones/${id}/votar`, { metodo: 'POST', token: admin2, json: { opcion: 'A' } })).status, 404);
  assert.equal((await api(`/votaciones/${id}/comentarios`, { token: admin2 })).status, 404);
  assert.equal((await api(`/votaciones/${id}/comentarios`, { metodo: 'POST', token: admin2, json: { contenido: 'x' } })).status, 404);
  const { datos } = await api('/votaciones', { token: admin2 });
  assert.equal(datos.some((v) => v.id === id), false);
  for (const ruta of ['/votaciones', `/votaciones/${id}/comentarios`]) assert.equal((await api(ruta)).status, 401);
  assert.equal((await sondeo(id)).estado, 'activa');
});
