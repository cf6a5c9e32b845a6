// Two page-wide mechanisms as users meet them: the operator's community switch leaves nothing of
// the previous community on screen (an open resident detail, the sidebar counter), and a double
// click on a form's button sends one request, whose answer is the one the user reads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, capturar, retenerPrimera, esperarHasta } from './lib/harness.js';
import { fichaDe } from './lib/fichas.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const textoToast = (pagina) => pagina.textContent('#toast-message');
const toast = (pagina, texto) => pagina.waitForFunction((t) => document.getElementById('toast-message')?.textContent === t, texto);

// The pending incidents of a community, read with a token bound to it.
async function pendientesDe(comunidadId) {
  const { datos: cambio } = await api(`/master/switch/${comunidadId}`, { metodo: 'POST', token: await fichaDe('operador@demo.test'), json: {} });
  const { datos } = await api('/incidencias', { token: cambio.token });
  return datos.filter((i) => i.estado === 'pendiente').length;
}

async function cambiarComunidad(pagina, id, nombre) {
  await pagina.selectOption('#select-comunidad-activa', String(id));
  await pagina.waitForFunction((n) => document.getElementById('header-community-name').textContent === n, nombre);
}

const pastilla = (pagina) => pagina.evaluate(() => {
  const el = document.querySelector('#nav-incidencias span');
  return el.classList.contains('hidden') ? null : el.textContent;
});

test('a community switch leaves nothing of the previous community: the open resident detail, the sidebar counter', async () => {
  const { datos: comunidades } = await api('/master/comunidades', { token: await fichaDe('operador@demo.test') });
  const comunidad = (nombre) => comunidades.find((c) => c.nombre === nombre);
  const olivos = comunidad('Comunidad de Propietarios Los Olivos');
  const mirador = comunidad('Residencial Mirador del Puerto');
  const acacias = comunidad('Edificio Las Acacias');
  const [enOlivos, enMirador, enAcacias] = [await pendientesDe(olivos.id), await pendientesDe(mirador.id), await pendientesDe(acacias.id)];
  assert.ok(enOlivos > 0 && enMirador > 0 && enOlivos !== enMirador && enAcacias === 0, 'the demo data tells the counters apart');

  const pagina = await entorno.paginaDe('operador@demo.test');
  await pagina.waitForFunction((n) => document.querySelector('#nav-incidencias span')?.textContent === n, String(enOlivos));

  // A resident's timeline open under the table, then a switch from the header.
  await pagina.click('#nav-actividad-admin');
  const fila = pagina.locator('#tabla-actividad-vecinos tr', { hasText: 'Luis Martín' });
  await fila.click();
  await pagina.locator('#detalle-vecino-nombre', { hasText: 'Luis Martín' }).waitFor();
  await pagina.waitForFunction(() => !/Cargando/.test(document.getElementById('timeline-detalle-vecino').textContent));
  const linea = await pagina.textContent('#timeline-detalle-vecino');
  await cambiarComunidad(pagina, mirador.id, mirador.nombre);
  await pagina.locator('#tabla-actividad-vecinos tr', { hasText: 'Administración Mirador' }).waitFor();
  assert.ok(await pagina.isHidden('#panel-detalle-vecino'), 'the other community\'s resident is still on show');
  assert.doesNotMatch(await pagina.textContent('#detalle-vecino-nombre'), /Luis Martín/);
  assert.notEqual(await pagina.textContent('#timeline-detalle-vecino'), linea);
  assert.equal(await fila.count(), 0);
  // The counter of a view not on show follows the switch too.
  await pagina.waitForFunction((n) => document.querySelector('#nav-incidencias span')?.textContent === n, String(enMirador));
  await capturar(pagina, 'cambio-comunidad-actividad');

  // From the wall to a community without pending incidents: no counter at all.
  await pagina.click('#nav-dashboard');
  await cambiarComunidad(pagina, acacias.id, acacias.nombre);
  await pagina.waitForFunction(() => document.querySelector('#nav-incidencias span')?.classList.contains('hidden'));
  assert.equal(await pastilla(pagina), null);
  // Back in the incidents view, the list and the counter are the new community's.
  await cambiarComunidad(pagina, olivos.id, olivos.nombre);
  await pagina.click('#nav-incidencias');
  await pagina.waitForFunction((n) => document.querySelector('#nav-incidencias span')?.textContent === n, String(enOlivos));
  await pagina.close();
});

const DIAS = ['lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo'];

function manana() {
  const d = new Date();
  d.setDate(d.getDate() + 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

const casos = [
  {
    nombre: 'Confirmar Reserva books one slot and the success stays on screen',
    email: 'vecino1@demo.test',
    metodo: 'POST',
    patron: /\/api\/reservas$/,
    async preparar(pagina) {
      const horarios = DIAS.map((dia) => ({ dia, activo: true, tramos: [{ inicio: '08:00', fin: '22:00' }] }));
      const r = await api('/instalaciones', {
        metodo: 'POST', token: await fichaDe('admin@demo.test'),
        json: { nombre: 'Pádel doble', duracion_minutos: 60, limite_reservas: 5, periodo_limite: 'dia', normas: '', horarios },
      });
      assert.equal(r.status, 201, JSON.stringify(r.datos));
      await pagina.click('#nav-reservas');
      await pagina.locator('#contenedor-instalaciones-reservas > div', { hasText: 'Pádel doble' }).getByRole('button', { name: 'Reservar ahora' }).click();
      await pagina.locator('#modal-reserva-content:not(.scale-95)').waitFor();
      await pagina.fill('#input-reserva-fecha', manana());
      await pagina.locator('#grid-slots-reserva .fa-spin').waitFor({ state: 'detached' });
      await pagina.check('#check-normas-reserva');
      await pagina.locator('#grid-slots-reserva > *', { hasText: '10:00 - 11:00' }).click();
      return pagina.locator('#form-reserva button[type="submit"]');
    },
    exito: '¡Reserva confirmada!',
    async comprobar() {
      const { datos } = await api('/reservas/mis-reservas', { token: await fichaDe('vecino1@demo.test') });
      assert.equal(datos.filter((r) => r.instalacion === 'Pádel doble').length, 1);
    },
  },
  {
    nombre: 'Guardar Vecino without e-mail creates one pending account',
    email: 'admin@demo.test',
    metodo: 'POST',
    patron: /\/api\/vecinos$/,
    async preparar(pagina) {
      await pagina.click('#nav-vecinos');
      await pagina.locator('#vecinos-lista-container [data-vecino-id]').first().waitFor();
      await pagina.click('#btn-abrir-modal-vecino');
      await pagina.fill('#input-vecino-nombre', 'Familia Doble');
      await pagina.fill('#input-vecino-piso', '7º C');
      return pagina.locator('#btn-submit-vecino');
    },
    exito: 'Vecino creado correctamente',
    async comprobar(pagina) {
      const { datos } = await api('/vecinos', { token: await fichaDe('admin@demo.test') });
      assert.equal(datos.filter((v) => v.nombre === 'Familia Doble').length, 1);
      await pagina.locator('#modal-invitacion-pdf').waitFor({ state: 'visible' });
      assert.equal(await pagina.textContent('#carta-vecino-nombre'), 'Familia Doble');
    },
  },
  {
    nombre: 'Enviar Respuesta answers once and says so',
    email: 'presidente@demo.test',
    metodo: 'PUT',
    patron: /\/api\/consultas\/\d+\/responder$/,
    async preparar(pagina) {
      const r = await api('/consultas', {
        metodo: 'POST', token: await fichaDe('vecino2@demo.test'),
        json: { titulo: 'Consulta de la doble respuesta', mensaje: '¿Cuándo se pinta el portal?', es_publica: true },
      });
      assert.ok(r.status < 300, JSON.stringify(r.datos));
      await pagina.click('#nav-consultas');
      await pagina.locator('#consultas-container article', { hasText: 'Consulta de la doble respuesta' })
        .locator('button', { hasText: 'Responder ahora' }).click();
      await pagina.locator('#modal-responder-content:not(.scale-95)').waitFor();
      await pagina.fill('#input-resp-mensaje', 'En primavera.');
      return pagina.locator('#form-responder-consulta button[type="submit"]');
    },
    exito: 'Respuesta enviada',
    async comprobar() {},
  },
];

for (const caso of casos) {
  test(`a double click on ${caso.nombre}`, async () => {
    const pagina = await entorno.paginaDe(caso.email);
    const boton = await caso.preparar(pagina);
    const { envios, soltar } = await retenerPrimera(pagina, caso.metodo, caso.patron);
    const primera = pagina.waitForResponse((r) => r.request().method() === caso.metodo && caso.patron.test(r.url()));
    await boton.dblclick();
    soltar();
    await primera;
    // A second request would have left with the second click, while the first was still held.
    assert.equal(envios.length, 1, `${envios.length} requests sent`);
    await toast(pagina, caso.exito);
    await capturar(pagina, `doble-clic-${casos.indexOf(caso)}`);
    await caso.comprobar(pagina);
    assert.equal(await textoToast(pagina), caso.exito);
    await pagina.close();
  });
}

// A slow back end: the user gives up waiting, closes the dialog, reopens it and writes something
// else. The form's button says it is busy the whole time, the second text is never dropped in
// silence, and the first request's success leaves the dialog holding the second text alone.
// `titulo`: the field the text goes in; `campos`: what else the form needs, filled alike each time.
const formularios = [
  {
    nombre: 'a new incident', email: 'vecino1@demo.test', vista: '#nav-incidencias', ruta: '/incidencias',
    abrir: '#view-incidencias button[onclick="abrirModalCrearIncidencia()"]', modal: 'modal-crear-incidencia', form: 'form-crear-incidencia',
    titulo: '#input-inc-titulo', campos: { '#input-inc-desc': 'Se ve desde el portal' }, exito: 'Incidencia reportada correctamente',
  },
  {
    nombre: 'an ad', email: 'vecino1@demo.test', vista: '#nav-anuncios', ruta: '/anuncios',
    abrir: '#view-anuncios button[onclick="abrirModalAnuncio()"]', modal: 'modal-anuncio', form: 'form-anuncio',
    titulo: '#input-anuncio-titulo', campos: { '#input-anuncio-desc': 'Casi nueva', '#input-anuncio-contacto': '600 000 000' }, exito: '¡Anuncio publicado!',
  },
  {
    nombre: 'a notice', email: 'admin@demo.test', vista: '#nav-avisos', ruta: '/avisos',
    abrir: '#btn-nuevo-aviso', modal: 'modal-aviso', form: 'form-aviso',
    titulo: '#input-aviso-titulo', campos: { '#input-aviso-contenido': 'Mañana de 9 a 12' }, exito: 'Nuevo aviso publicado',
  },
  {
    nombre: 'a poll', email: 'admin@demo.test', vista: '#nav-votaciones', ruta: '/votaciones',
    abrir: '#btn-nueva-votacion', modal: 'modal-votacion', form: 'form-votacion',
    titulo: '#input-vot-titulo', campos: { '#input-vot-opciones': 'Sí\nNo' }, exito: 'Sondeo creado',
  },
];

async function rellenar(pagina, caso, texto) {
  await pagina.fill(caso.titulo, texto);
  for (const [campo, valor] of Object.entries(caso.campos)) await pagina.fill(campo, valor);
}

const dialogoAbierto = (pagina, modal) => pagina.locator(`#${modal}-content:not(.scale-95)`).waitFor();
const dialogoCerrado = (pagina, modal) => pagina.locator(`#${modal}`).waitFor({ state: 'hidden' });

for (const caso of formularios) {
  test(`a second submit of ${caso.nombre} behind a held reply is not lost, and the first success leaves the new text alone`, async () => {
    const pagina = await entorno.paginaDe(caso.email);
    await pagina.click(caso.vista);
    const primero = `Primero ${caso.ruta.slice(1)} lento`;
    const segundo = `Segundo ${caso.ruta.slice(1)} tras reabrir`;
    const boton = pagina.locator(`#${caso.form} button[type="submit"]`);
    const etiqueta = (await boton.textContent()).trim();
    await pagina.click(caso.abrir);
    await dialogoAbierto(pagina, caso.modal);
    await rellenar(pagina, caso, primero);
    const { envios, soltar } = await retenerPrimera(pagina, 'POST', new RegExp(`/api${caso.ruta}$`));
    await boton.click();
    await esperarHasta(() => envios.length === 1);
    // While the reply is held, the button says the form is on its way.
    await pagina.waitForFunction((f) => document.querySelector(`#${f} button[type="submit"]`).getAttribute('aria-busy') === 'true', caso.form);
    assert.ok(await boton.isDisabled(), 'the busy button still takes clicks');
    assert.match(await boton.textContent(), /Enviando/);
    await capturar(pagina, `envio-ocupado-${caso.modal}`);

    // Given up on: closed, reopened, another text; a submit now is refused with a word.
    await pagina.locator(`#${caso.form} button`, { hasText: 'Cancelar' }).click();
    await dialogoCerrado(pagina, caso.modal);
    await pagina.click(caso.abrir);
    await dialogoAbierto(pagina, caso.modal);
    await rellenar(pagina, caso, segundo);
    await pagina.evaluate((f) => document.getElementById(f).requestSubmit(), caso.form);
    await toast(pagina, 'Espera: aún se está enviando el formulario anterior');

    // The first reply arrives: its success is told, and the dialog keeps the second text.
    const primera = pagina.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith(caso.ruta));
    soltar();
    await primera;
    await toast(pagina, caso.exito);
    await pagina.waitForFunction((f) => !document.querySelector(`#${f} button[type="submit"]`).disabled, caso.form);
    assert.equal((await boton.textContent()).trim(), etiqueta);
    assert.ok(await pagina.isVisible(`#${caso.modal}`), 'the first success closed the dialog holding the second text');
    assert.equal(await pagina.inputValue(caso.titulo), segundo);
    assert.equal(envios.length, 1);

    // Sent now, the second text is published too and closes its dialog.
    await pagina.evaluate(() => { document.getElementById('toast-message').textContent = ''; });
    await boton.click();
    await toast(pagina, caso.exito);
    await dialogoCerrado(pagina, caso.modal);
    assert.equal(envios.length, 2);
    const { datos } = await api(caso.ruta, { token: await fichaDe(caso.email) });
    const titulos = datos.map((r) => r.titulo);
    assert.ok(titulos.includes(primero) && titulos.includes(segundo), JSON.stringify(titulos));
    await pagina.close();
  });
}
