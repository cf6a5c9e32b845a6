// Facilities and bookings as the board and the residents use them: a facility with a hostile
// name made in the editor, booking and seeing the slot taken from another resident's window,
// the daily, weekly and monthly limits, a slot taken meanwhile, and cancelling.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, tokenDe, capturar } from './lib/harness.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const HOSTIL = `Sala "VIP" d'Ana <b>negrita</b>`;
const DIAS = ['lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo'];

// Dates as the page and the server count them: the local calendar.
function fecha(masDias) {
  const d = new Date();
  d.setDate(d.getDate() + masDias);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
function lunesDentroDe(minDias) {
  const d = new Date();
  let n = minDias;
  for (;; n += 1) {
    const x = new Date(d);
    x.setDate(d.getDate() + n);
    if (x.getDay() === 1) return n;
  }
}

async function crearInstalacion(nombre, limite, periodo) {
  const token = await tokenDe('admin@demo.test');
  const horarios = DIAS.map((dia) => ({ dia, activo: true, tramos: [{ inicio: '08:00', fin: '22:00' }] }));
  const r = await api('/instalaciones', {
    metodo: 'POST', token,
    json: { nombre, duracion_minutos: 60, limite_reservas: limite, periodo_limite: periodo, normas: `Normas de ${nombre}`, horarios },
  });
  assert.equal(r.status, 201, JSON.stringify(r.datos));
}

async function reservar(email, instalacion, dia, inicio, fin) {
  const r = await api('/reservas', { metodo: 'POST', token: await tokenDe(email), json: { instalacion, fecha: dia, hora_inicio: inicio, hora_fin: fin } });
  return r.status;
}

async function abrirReservas(pagina) {
  await pagina.click('#nav-reservas');
  await pagina.locator('#contenedor-instalaciones-reservas h4').first().waitFor();
}

const tarjeta = (pagina, nombre) => pagina.locator('#contenedor-instalaciones-reservas > div').filter({
  has: pagina.locator('h4', { hasText: new RegExp(`^${nombre.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }),
});

async function abrirDialogo(pagina, nombre) {
  await tarjeta(pagina, nombre).getByRole('button', { name: 'Reservar ahora' }).click();
  await pagina.locator('#modal-reserva-content:not(.scale-95)').waitFor();
  assert.equal(await pagina.textContent('#modal-reserva-subtitulo'), nombre);
}

async function cambiarFecha(pagina, valor) {
  await pagina.fill('#input-reserva-fecha', valor);
  await pagina.locator('#grid-slots-reserva .fa-spin').waitFor({ state: 'detached' });
}

const celda = (pagina, texto) => pagina.locator('#grid-slots-reserva > *', { hasText: texto });
const avisoLimite = (pagina) => pagina.locator('#modal-reserva-limite-aviso');
const confirmar = (pagina) => pagina.locator('#form-reserva button[type="submit"]');

async function toast(pagina, texto) {
  await pagina.waitForFunction((t) => document.getElementById('toast-message')?.textContent === t, texto);
}

test('the board makes a facility with a hostile name in the editor; it shows and opens as itself', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  await pagina.click('#nav-instalaciones-admin');
  await pagina.locator('#admin-instalaciones-list button').first().waitFor();
  await pagina.click('text=Nueva Instalación');
  assert.equal(await pagina.textContent('#admin-editor-titulo'), 'Nueva Instalación');
  assert.ok(await pagina.isHidden('#admin-instalacion-tabs-bar'));
  const dias = pagina.locator('#admin-instalacion-dias > div');
  assert.equal(await dias.count(), 7);
  assert.deepEqual(await pagina.locator('#admin-instalacion-dias input[type="time"]').evaluateAll((els) => els.map((e) => e.value)),
    Array(7).fill(['08:00', '22:00']).flat());

  await pagina.fill('#input-inst-nombre', HOSTIL);
  await pagina.selectOption('#input-inst-duracion', '90');
  await pagina.fill('#input-inst-limite', '2');
  await pagina.selectOption('#input-inst-periodo', 'semana');
  await pagina.fill('#input-inst-normas', 'Sin <script>zapatos</script>');
  // A Monday slice ending before it starts stops the save.
  await dias.nth(0).locator('input[type="time"]').nth(1).fill('07:00');
  await pagina.click('#btn-save-instalacion');
  await toast(pagina, 'Error en lunes: La hora de fin debe ser posterior a la de inicio');
  await dias.nth(0).locator('input[type="time"]').nth(1).fill('14:00');
  // Tuesday closed, Wednesday with a second slice.
  await dias.nth(1).locator('label').click();
  assert.equal((await dias.nth(1).textContent()).includes('Cerrado'), true);
  await dias.nth(2).getByRole('button', { name: 'Añadir Tramo' }).click();
  await capturar(pagina, 'instalacion-editor');
  await pagina.click('#btn-save-instalacion');
  await toast(pagina, 'Instalación creada con éxito!');
  await pagina.locator('#admin-instalacion-vacio').waitFor();
  const boton = pagina.locator('#admin-instalaciones-list button', { hasText: 'negrita' });
  assert.equal(await boton.textContent(), HOSTIL);

  const { datos } = await api('/instalaciones', { token: await tokenDe('admin@demo.test') });
  const guardada = datos.find((i) => i.nombre === HOSTIL);
  assert.equal(guardada.duracion_minutos, 90);
  assert.equal(guardada.normas, 'Sin <script>zapatos</script>');
  assert.deepEqual(guardada.horarios[0].tramos, [{ inicio: '08:00', fin: '14:00' }]);
  assert.equal(guardada.horarios[1].activo, false);
  assert.deepEqual(guardada.horarios[1].tramos, [{ inicio: '08:00', fin: '22:00' }]);
  assert.equal(guardada.horarios[2].tramos.length, 2);
  await pagina.close();

  // A second facility whose name is a prefix of the first: each card opens its own dialog.
  await crearInstalacion('Sala "VIP"', 1, 'dia');
  const vecino = await entorno.paginaDe('vecino1@demo.test');
  await abrirReservas(vecino);
  assert.match(await tarjeta(vecino, HOSTIL).textContent(), /Límite: 2 por semana/);
  await abrirDialogo(vecino, HOSTIL);
  assert.equal(await vecino.textContent('#modal-reserva-normas'), 'Sin <script>zapatos</script>');
  await capturar(vecino, 'reserva-dialogo-hostil');
  await vecino.click('#modal-reserva button[aria-label="Cerrar"]');
  await vecino.locator('#modal-reserva').waitFor({ state: 'hidden' });
  await abrirDialogo(vecino, 'Sala "VIP"');
  await vecino.close();
});

test('a booking shows as taken in another resident\'s window; cancelling frees it again', async () => {
  await crearInstalacion('Frontón', 3, 'dia');
  const v1 = await entorno.paginaDe('vecino1@demo.test');
  await abrirReservas(v1);
  await abrirDialogo(v1, 'Frontón');
  assert.equal(await v1.inputValue('#input-reserva-fecha'), fecha(0));
  assert.equal(await v1.getAttribute('#input-reserva-fecha', 'min'), fecha(0));
  await cambiarFecha(v1, fecha(1));
  assert.equal(await v1.locator('.slot-reserva-btn').count(), 14);

  // No slot chosen: refused in the page, nothing sent.
  await v1.check('#check-normas-reserva');
  await confirmar(v1).click();
  await toast(v1, 'Por favor, selecciona un hueco disponible de la lista');
  await celda(v1, '10:00 - 11:00').click();
  assert.match(await celda(v1, '10:00 - 11:00').getAttribute('class'), /bg-indigo-600/);
  // Another date lets the chosen slot go.
  await cambiarFecha(v1, fecha(2));
  assert.equal(await v1.inputValue('#input-reserva-inicio'), '');
  await cambiarFecha(v1, fecha(1));
  await celda(v1, '10:00 - 11:00').click();
  await confirmar(v1).click();
  await toast(v1, '¡Reserva confirmada!');
  await v1.locator('#modal-reserva').waitFor({ state: 'hidden' });
  const fila = v1.locator('#lista-mis-reservas > div', { hasText: 'Frontón' });
  await fila.waitFor();
  assert.match(await fila.textContent(), /10:00 - 11:00/);
  await capturar(v1, 'reservas-mis-reservas');
  await v1.close();

  const v2 = await entorno.paginaDe('vecino2@demo.test');
  await abrirReservas(v2);
  await abrirDialogo(v2, 'Frontón');
  await cambiarFecha(v2, fecha(1));
  const ocupada = celda(v2, '10:00 - 11:00');
  assert.match(await ocupada.textContent(), /Ocupado/);
  assert.equal(await ocupada.evaluate((e) => e.tagName), 'DIV');
  await capturar(v2, 'reserva-ocupada');

  // A slot taken while the grid was open: the server refuses and the dialog stays.
  await v2.check('#check-normas-reserva');
  await celda(v2, '12:00 - 13:00').click();
  assert.equal(await reservar('presidente@demo.test', 'Frontón', fecha(1), '12:00', '13:00'), 201);
  await confirmar(v2).click();
  await toast(v2, 'Ese hueco ya está reservado. Elige otro, por favor.');
  assert.ok(await v2.isVisible('#modal-reserva'));
  // A forced booking of the taken slot from the page is refused the same way.
  await v2.evaluate(() => {
    document.getElementById('input-reserva-inicio').value = '10:00';
    document.getElementById('input-reserva-fin').value = '11:00';
  });
  await confirmar(v2).click();
  await toast(v2, 'Ese hueco ya está reservado. Elige otro, por favor.');
  await v2.close();

  // The owner cancels; the slot is free for everyone again.
  const v1b = await entorno.paginaDe('vecino1@demo.test');
  await abrirReservas(v1b);
  const filaB = v1b.locator('#lista-mis-reservas > div', { hasText: 'Frontón' });
  await filaB.hover();
  let pregunta = '';
  v1b.once('dialog', (d) => { pregunta = d.message(); d.accept(); });
  await filaB.getByRole('button', { name: 'Cancelar reserva' }).click();
  await toast(v1b, 'Reserva cancelada');
  assert.equal(pregunta, '¿Estás seguro de que deseas cancelar esta reserva?');
  await v1b.locator('#lista-mis-reservas', { hasText: 'No tienes reservas activas' }).waitFor();
  await abrirDialogo(v1b, 'Frontón');
  await cambiarFecha(v1b, fecha(1));
  assert.match(await celda(v1b, '10:00 - 11:00').textContent(), /Disponible/);
  await v1b.close();

  // The board sees who booked in the usage tab.
  const admin = await entorno.paginaDe('admin@demo.test');
  await admin.click('#nav-instalaciones-admin');
  await admin.locator('#admin-instalaciones-list button', { hasText: 'Frontón' }).click();
  await admin.click('#tab-inst-uso');
  const uso = admin.locator('#admin-instalacion-uso-lista > div').first();
  await uso.waitFor();
  assert.match(await uso.textContent(), /Vivienda 1º A/);
  await capturar(admin, 'instalacion-uso');
  await admin.close();
});

test('daily, weekly and monthly limits: the warning, the disabled button, and a date that is free', async () => {
  await crearInstalacion('Diaria', 1, 'dia');
  await crearInstalacion('Semanal', 2, 'semana');
  await crearInstalacion('Mensual', 1, 'mes');
  const lunes = lunesDentroDe(7);
  // Tomorrow, not today: by the evening today's slots have begun and are refused.
  assert.equal(await reservar('vecino2@demo.test', 'Diaria', fecha(1), '20:00', '21:00'), 201);
  assert.equal(await reservar('vecino2@demo.test', 'Semanal', fecha(lunes), '08:00', '09:00'), 201);
  assert.equal(await reservar('vecino2@demo.test', 'Semanal', fecha(lunes + 1), '08:00', '09:00'), 201);
  const mes = fecha(40).slice(0, 8);
  assert.equal(await reservar('vecino2@demo.test', 'Mensual', `${mes}01`, '08:00', '09:00'), 201);

  const pagina = await entorno.paginaDe('vecino2@demo.test');
  await abrirReservas(pagina);
  const casos = [
    ['Diaria', fecha(1), fecha(2), 'Has alcanzado el límite de 1 reserva por día para esta instalación.'],
    ['Semanal', fecha(lunes + 6), fecha(lunes + 7), 'Has alcanzado el límite de 2 reservas por semana para esta instalación.'],
    ['Mensual', `${mes}28`, fecha(1), 'Has alcanzado el límite de 1 reserva por mes para esta instalación.'],
  ];
  for (const [nombre, lleno, libre, mensaje] of casos) {
    await abrirDialogo(pagina, nombre);
    await cambiarFecha(pagina, lleno);
    assert.ok(await avisoLimite(pagina).isVisible(), nombre);
    assert.equal(await pagina.textContent('#modal-reserva-limite-texto'), mensaje);
    assert.ok(await confirmar(pagina).isDisabled());
    assert.match(await pagina.textContent('#grid-slots-reserva'), /Límite de Reservas Superado/);
    if (nombre === 'Semanal') await capturar(pagina, 'reserva-limite');
    await cambiarFecha(pagina, libre);
    assert.ok(await avisoLimite(pagina).isHidden(), nombre);
    assert.ok(await confirmar(pagina).isEnabled());
    assert.ok(await pagina.locator('.slot-reserva-btn').count() > 0);
    await pagina.click('#modal-reserva button[aria-label="Cerrar"]');
    await pagina.locator('#modal-reserva').waitFor({ state: 'hidden' });
  }
  await pagina.close();
});
