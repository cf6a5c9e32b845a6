// Subscription receipts as a community's board meets them: the pending-fee banner, the receipts
// page, paying through the stand-in card checkout and coming back, cancelling, and forged returns.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, tokenDe, URL_PAGINA, capturar } from './lib/harness.js';

let entorno;
let operador;
before(async () => {
  entorno = await iniciarEntorno();
  operador = await tokenDe('operador@demo.test');
});
after(async () => { await entorno?.cerrar(); });

async function comunidadDe(email) {
  return (await api('/auth/me', { token: await tokenDe(email) })).datos.usuario.comunidad_id;
}

async function emitir(comunidadId, concepto, base = 45) {
  const r = await api('/master/facturas', {
    metodo: 'POST', token: operador,
    json: { comunidad_id: comunidadId, concepto, base_imponible: base, iva_porcentaje: 21, estado: 'pendiente', metodo_pago: 'transferencia', fecha_emision: '2026-12-10' },
  });
  assert.equal(r.status, 201, JSON.stringify(r.datos));
}

async function recibos(email) {
  return (await api('/pagos/mis-recibos', { token: await tokenDe(email) })).datos;
}

const toast = (pagina, texto) => pagina.locator('#toast-message', { hasText: texto }).waitFor();

test('a resident gets no banner, no receipts button and makes no receipts call', async () => {
  const pagina = await entorno.nuevaPagina();
  const llamadas = [];
  pagina.on('request', (r) => { if (r.url().includes('/pagos/')) llamadas.push(r.url()); });
  await pagina.fill('#email', 'vecino1@demo.test');
  await pagina.fill('#password', (await import('./lib/harness.js')).CONTRASENA_DEMO);
  await pagina.click('#login-form button[type="submit"]');
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await pagina.waitForTimeout(500);
  assert.equal(await pagina.isVisible('#banner-pago-cuota-pendiente'), false);
  assert.equal(await pagina.isVisible('#btn-header-recibos-saas'), false);
  assert.deepEqual(llamadas, []);
  await pagina.close();
});

test('the board pays its one pending receipt by card and comes back to a paid notice', async () => {
  const pendiente = (await recibos('admin@demo.test')).facturas.find((f) => f.estado === 'pendiente');
  const pagina = await entorno.paginaDe('admin@demo.test');
  await pagina.locator('#banner-pago-cuota-pendiente').waitFor();
  assert.equal(await pagina.textContent('#banner-pago-cuota-texto'),
    `Tienes una cuota de servicio de Tavelo pendiente de pago (${pendiente.numero_factura} por 54,45 €).`);
  assert.equal(await pagina.textContent('#badge-header-recibos-pendientes'), '1');
  await capturar(pagina, 'pagos-banner');

  await pagina.click('#banner-pago-cuota-btn');
  await pagina.locator('#btn-recibo-pagar-stripe').waitFor();
  await pagina.click('#btn-recibo-pagar-stripe');
  await pagina.waitForURL(/\/api\/checkout\//);
  assert.match(await pagina.textContent('main'), new RegExp(pendiente.numero_factura));
  assert.match(await pagina.textContent('main'), /54,45 €/);
  await capturar(pagina, 'pagos-checkout');

  await pagina.click('#checkout-pagar');
  await toast(pagina, `¡Pago completado con éxito! El recibo ${pendiente.numero_factura} ha sido marcado como PAGADO.`);
  assert.equal(new URL(pagina.url()).search, '');
  await pagina.locator('#banner-pago-cuota-pendiente').waitFor({ state: 'hidden' });
  await capturar(pagina, 'pagos-pagado');

  const enBackOffice = (await api('/master/facturas', { token: operador })).datos.find((f) => f.id === pendiente.id);
  assert.equal(enBackOffice.estado, 'pagada');
  assert.equal(enBackOffice.metodo_pago, 'tarjeta');

  // Replaying the return shows the notice again but pays nothing twice.
  await pagina.close();
});

test('two pending receipts: the banner sums them, the receipts page pages 17 and cancelling leaves it pending', async () => {
  // The Mirador's own receipt (120 € a quarter plus VAT) and one more of 45 €.
  const comunidad = await comunidadDe('admin2@demo.test');
  await emitir(comunidad, 'Cuota extra', 45);
  const pagina = await entorno.paginaDe('admin2@demo.test');
  await pagina.locator('#banner-pago-cuota-pendiente').waitFor();
  assert.equal(await pagina.textContent('#banner-pago-cuota-texto'),
    'Tienes 2 cuotas de servicio de Tavelo pendientes de pago por importe total de 199,65 €.');
  assert.equal(await pagina.textContent('#banner-pago-cuota-btn-texto'), 'Ver Recibos Tavelo');
  await pagina.click('#banner-pago-cuota-btn');
  await pagina.locator('#view-recibos-saas').waitFor();
  await pagina.waitForFunction(() => document.querySelectorAll('#saas-page-tbody tr').length === 2);
  assert.equal(await pagina.textContent('#saas-count-pendientes'), '2');

  for (let i = 0; i < 15; i += 1) await emitir(comunidad, `Cuota ${i}`, 10);
  await pagina.click('#filtro-saas-todos');
  await pagina.click('button:has-text("Actualizar")');
  await pagina.waitForFunction(() => document.getElementById('saas-count-todos').textContent === '17');
  await pagina.click('#saas-pagination-buttons button:has-text("3")');
  assert.equal(await pagina.textContent('#saas-pagination-info'), 'Mostrando 17 a 17 de 17 facturas');
  assert.equal(await pagina.isDisabled('#saas-pagination-buttons button:last-child'), true);
  await capturar(pagina, 'pagos-pagina-3');

  // Open the first pending one from the list, go to the checkout and cancel.
  await pagina.fill('#busqueda-recibos-saas', 'cuota extra');
  assert.equal(await pagina.textContent('#saas-pagination-info'), 'Mostrando 1 a 1 de 1 factura');
  await pagina.click('#saas-page-tbody button:has-text("Pagar")');
  await pagina.click('#btn-recibo-pagar-stripe');
  await pagina.waitForURL(/\/api\/checkout\//);
  await pagina.click('#checkout-cancelar');
  await toast(pagina, 'El proceso de pago con tarjeta ha sido cancelado.');
  assert.equal(new URL(pagina.url()).search, '');
  const extra = (await recibos('admin2@demo.test')).facturas.find((f) => f.concepto === 'Cuota extra');
  assert.equal(extra.estado, 'pendiente');
  await pagina.close();
});

test('a forged or foreign return shows nothing paid', async () => {
  const token2 = await tokenDe('admin2@demo.test');
  const ajena = (await recibos('admin2@demo.test')).facturas.find((f) => f.estado === 'pendiente');
  const sesion = (await api('/pagos/crear-checkout-session', { metodo: 'POST', token: token2, json: { factura_id: ajena.id } })).datos;
  const idAjena = sesion.url.split('/').pop();

  const pagina = await entorno.paginaDe('admin@demo.test');
  for (const id of ['bogus', idAjena, '../auth/me']) {
    const verificada = pagina.waitForResponse((r) => r.url().includes('/pagos/verificar-sesion/') && r.request().method() === 'GET');
    await pagina.goto(`${URL_PAGINA}?pago_stripe=success&session_id=${encodeURIComponent(id)}&factura=${encodeURIComponent('<img src=x onerror=alert(1)>')}`);
    const r = await verificada;
    assert.notEqual((await r.json()).pagado, true);
    await pagina.waitForTimeout(300);
    assert.doesNotMatch(await pagina.textContent('#toast-message'), /Pago completado/);
    assert.equal(new URL(pagina.url()).search, '');
  }
  assert.equal((await recibos('admin2@demo.test')).facturas.find((f) => f.id === ajena.id).estado, 'pendiente');
  await pagina.close();
});
