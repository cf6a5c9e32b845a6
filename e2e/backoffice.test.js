// The operator's back office as the operator uses it: figures and cards of the seeded contracts,
// search and filters, a new community with its first administrator (and a refused duplicate),
// a renewal that moves the end date and adds an invoice, the community switch surviving a reload,
// and every back-office call refused to an administrator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, tokenDe, capturar, esperarHasta } from './lib/harness.js';

let entorno;
let pagina;
// What the page's alert and confirm boxes said; every box is accepted.
const avisos = [];

before(async () => {
  entorno = await iniciarEntorno();
  pagina = await entorno.paginaDe('operador@demo.test');
  pagina.on('dialog', (d) => { avisos.push(d.message()); d.accept(); });
});
after(async () => { await entorno?.cerrar(); });

const tarjeta = (nombre) => pagina.locator('#contenedor-master-comunidades article', { hasText: nombre });
const texto = async (selector) => (await pagina.textContent(selector)).replace(/\s+/g, ' ').trim();
const comunidadesApi = async () => (await api('/master/comunidades', { token: await tokenDe('operador@demo.test') })).datos;

async function abrirBackOffice() {
  await pagina.click('#nav-master-comunidades');
  await tarjeta('Los Olivos').waitFor();
}

async function esperarAviso(patron) {
  await esperarHasta(() => avisos.some((a) => patron.test(a)));
  assert.ok(avisos.some((a) => patron.test(a)), `no box matching ${patron}: ${JSON.stringify(avisos)}`);
}

test('figures and cards of the seeded contracts, search and state filters', async () => {
  await abrirBackOffice();
  assert.equal(await texto('#master-kpi-mrr'), '125,00 €');
  assert.equal(await texto('#master-kpi-vencimientos'), '2');
  assert.equal(await texto('#master-kpi-sub-vencimientos'), '1 vencido • 1 en próximos 30d');
  assert.equal(await texto('#master-kpi-total-comunidades'), '6');
  assert.equal(await texto('#master-kpi-sub-comunidades'), '4 activas • 1 en prueba');
  // The demo's own receipts: one of 54,45 € paid.
  assert.equal(await texto('#master-kpi-cobrado'), '54,45 €');

  const olivos = await tarjeta('Los Olivos').textContent();
  assert.match(olivos, /COMUNIDAD ACTUAL/);
  assert.match(olivos, /Comunidad Activa/);
  assert.match(olivos, /65d vigencia/);
  assert.match(olivos, /45,00 € \/ mensual/);
  const pinar = await tarjeta('El Pinar').textContent();
  assert.match(pinar, /Suspendida/);
  assert.match(pinar, /Vencido hace 15d/);
  assert.match(pinar, /Impago/);
  const acacias = await tarjeta('Las Acacias').textContent();
  assert.match(acacias, /En Prueba/);
  assert.match(acacias, /Vence en 20d/);
  assert.match(await tarjeta('Calle Mayor').textContent(), /0,00 € \(Gratuito\)/);
  assert.equal(await tarjeta('Mirador').locator('a[title="Abrir chat de WhatsApp"]').getAttribute('href'), 'https://wa.me/34600777888');
  await capturar(pagina, 'backoffice-comunidades');

  const visibles = async () => (await pagina.locator('#contenedor-master-comunidades article h3').allTextContents())
    .map((t) => t.trim()).sort();
  // A search key is drawn at the next frame: wait for the cards it leaves rather than read them at once.
  const quedan = async (esperadas) => {
    await esperarHasta(async () => JSON.stringify(await visibles()) === JSON.stringify(esperadas), { plazo: 10_000 });
    assert.deepEqual(await visibles(), esperadas);
  };
  await pagina.click('#btn-filtro-master-pago_pendiente');
  // Los Olivos and Mirador owe the demo's waiting subscription receipt.
  await quedan(['Comunidad de Propietarios Los Olivos COMUNIDAD ACTUAL', 'Residencial El Pinar', 'Residencial Mirador del Puerto']);
  await pagina.click('#btn-filtro-master-todas');
  await pagina.fill('#input-busqueda-master', 'SEVILLA');
  await quedan(['Edificio Las Acacias']);
  await pagina.fill('#input-busqueda-master', 'zzz');
  await pagina.locator('#contenedor-master-comunidades', { hasText: 'No se encontraron comunidades' }).waitFor();
  await pagina.fill('#input-busqueda-master', '');
  const todas = (await comunidadesApi()).length;
  assert.ok(await esperarHasta(async () => (await visibles()).length === todas, { plazo: 10_000 }), 'every card back');
});

test('a new community with its first administrator, who then signs in; a taken e-mail creates nothing', async () => {
  await pagina.click('text=Nueva Comunidad');
  await pagina.locator('#modal-master-comunidad').waitFor({ state: 'visible' });
  assert.equal(await pagina.inputValue('#input-master-precio-suscripcion'), '45.00');
  await pagina.fill('#input-master-nombre', 'Residencial <b>Nuevo</b>');
  await pagina.fill('#input-master-cif', 'H99000001');
  await pagina.selectOption('#select-master-plan', 'Personalizado');
  await pagina.fill('#input-master-precio-suscripcion', '60.50');
  await pagina.selectOption('#select-master-estado', 'en_prueba');
  await pagina.fill('#input-master-contacto-telefono', '+34 611 22 33 44');
  await pagina.fill('#input-master-admin-nombre', 'Ana Gestora');
  await pagina.fill('#input-master-admin-email', 'ana@nuevo.test');
  await pagina.fill('#input-master-admin-password', 'clave-de-ana');
  await capturar(pagina, 'backoffice-nueva-comunidad');
  await pagina.click('#btn-submit-master-comunidad');
  await pagina.locator('#modal-master-comunidad').waitFor({ state: 'hidden' });
  const nueva = tarjeta('Residencial <b>Nuevo</b>');
  await nueva.waitFor();
  assert.equal(await nueva.locator('h3 b').count(), 0);
  assert.match(await nueva.textContent(), /60,50 € \/ mensual/);
  assert.equal(await texto('#master-kpi-total-comunidades'), '7');

  const token = await tokenDe('ana@nuevo.test', 'clave-de-ana');
  const yo = (await api('/auth/me', { token })).datos.usuario;
  const creada = (await comunidadesApi()).find((c) => c.nombre === 'Residencial <b>Nuevo</b>');
  assert.equal(yo.comunidad_id, creada.id);
  assert.equal(yo.rol, 'admin');

  await pagina.click('text=Nueva Comunidad');
  await pagina.fill('#input-master-nombre', 'Comunidad Huérfana');
  await pagina.fill('#input-master-admin-email', 'ADMIN@demo.test');
  await pagina.fill('#input-master-admin-password', 'otra-clave');
  await pagina.click('#btn-submit-master-comunidad');
  await esperarAviso(/Ya existe un usuario con el email/);
  assert.ok(await pagina.locator('#modal-master-comunidad').isVisible());
  assert.equal(await pagina.locator('#btn-submit-master-comunidad').isEnabled(), true);
  assert.equal((await comunidadesApi()).some((c) => c.nombre === 'Comunidad Huérfana'), false);
  await pagina.click('#form-master-comunidad >> text=Cancelar');
});

test('a renewal moves the end date and adds a pending invoice', async () => {
  await pagina.click('#master-tab-btn-vencimientos');
  const filas = pagina.locator('#contenedor-master-vencimientos > div');
  // Earliest end first: the ended contract heads the list.
  assert.match(await filas.first().textContent(), /Residencial El Pinar[\s\S]*Vencido hace 15 días/);
  await capturar(pagina, 'backoffice-vencimientos');
  avisos.length = 0;
  await filas.first().locator('text=Renovar 3 meses').click();
  await esperarAviso(/Contrato renovado hasta el/);
  assert.match(avisos[0], /por 3 meses/);
  await pagina.waitForFunction(() => document.getElementById('master-kpi-sub-cobrado').textContent.startsWith('363,00'));
  const pinar = (await comunidadesApi()).find((c) => c.nombre === 'Residencial El Pinar');
  assert.equal(pinar.estado, 'activa');
  assert.ok(pinar.dias_restantes_contrato >= 89 && pinar.dias_restantes_contrato <= 92, String(pinar.dias_restantes_contrato));
  await pagina.locator('#contenedor-master-vencimientos > div', { hasText: 'Residencial El Pinar' }).locator('text=Vence en').waitFor();
  await pagina.click('#master-tab-btn-comunidades');
});

test('switching community from the header and from a card; the choice survives a reload', async () => {
  const acacias = (await comunidadesApi()).find((c) => c.nombre === 'Edificio Las Acacias');
  await pagina.click('#nav-dashboard');
  await pagina.selectOption('#select-comunidad-activa', String(acacias.id));
  await pagina.waitForFunction(() => document.getElementById('header-community-name').textContent === 'Edificio Las Acacias');
  assert.equal(await texto('#header-community-cif'), 'CIF: H28000003');
  await pagina.reload();
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await pagina.waitForFunction(() => document.getElementById('header-community-name').textContent === 'Edificio Las Acacias');
  const token = await pagina.evaluate(() => localStorage.getItem('tavelo_token'));
  assert.equal((await api('/auth/me', { token })).datos.usuario.comunidad_id, acacias.id);
  await pagina.waitForFunction((id) => document.getElementById('select-comunidad-activa').value === String(id), acacias.id);

  // From the back office the mark moves and the operator stays there.
  await abrirBackOffice();
  assert.match(await tarjeta('Las Acacias').textContent(), /COMUNIDAD ACTUAL/);
  await tarjeta('Los Olivos').locator('text=Entrar / Gestionar').click();
  await tarjeta('Los Olivos').locator('text=COMUNIDAD ACTUAL').waitFor();
  assert.doesNotMatch(await tarjeta('Las Acacias').textContent(), /COMUNIDAD ACTUAL/);
  assert.ok(await pagina.locator('#view-master-comunidades').isVisible());
  await capturar(pagina, 'backoffice-cambio');
});

test('an administrator\'s token is refused on every back-office call', async () => {
  const token = await tokenDe('admin@demo.test');
  const llamadas = [
    ['GET', '/master/stats'], ['GET', '/master/comunidades'], ['POST', '/master/comunidades', { nombre: 'X' }],
    ['PUT', '/master/comunidades/1', { nombre: 'X' }], ['POST', '/master/comunidades/1/renovar', { meses: 12 }],
    ['POST', '/master/switch/2', {}],
  ];
  for (const [metodo, ruta, json] of llamadas) {
    const r = await api(ruta, { metodo, token, json });
    assert.equal(r.status, 403, `${metodo} ${ruta}`);
    assert.equal(typeof r.datos.mensaje, 'string');
  }
  assert.equal((await comunidadesApi()).length, 7);
});
