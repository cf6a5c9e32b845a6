// The operator's back office at a large customer's size (400 client communities, 5,000 invoices):
// opening it builds the shown sub-tab only; a long table is drawn a batch at a time, every row
// still reached by scrolling or searching; a search key that leaves the rows on screen as they
// were touches none of them, and a burst of keys is drawn once. The three lists are the back
// end's replies made large by the test (their rows' actions are not used).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, entrar, esperarHasta } from './lib/harness.js';

const COMUNIDADES = 400;
const FACTURAS = 5000;
const TANDA_FILAS = 50;

const comunidades = Array.from({ length: COMUNIDADES }, (_, i) => ({
  id: 100 + i, nombre: `Comunidad Cliente ${i + 1}`, cif: `H${30000000 + i}`, estado: 'activa', plan: 'Estándar',
  precio_suscripcion: 45, ciclo_facturacion: 'mensual', fecha_fin_contrato: '2027-06-30', dias_restantes_contrato: 198,
  estado_pago: 'al_dia', metodo_pago: 'transferencia', contacto_nombre: `Fincas ${i}`,
}));
const facturas = Array.from({ length: FACTURAS }, (_, i) => ({
  id: 1000 + i, numero_factura: `FAC-2026-${String(i + 1).padStart(5, '0')}`, comunidad_nombre: `Comunidad Cliente ${(i % COMUNIDADES) + 1}`,
  concepto: `Cuota SaaS Tavelo (Estándar) - periodo ${i}`, base_imponible: 45, iva_porcentaje: 21, total: 54.45,
  fecha_emision: '2026-05-01', estado: ['pendiente', 'pagada', 'anulada'][i % 3], metodo_pago: 'transferencia',
}));
const emisiones = {
  items: comunidades.map((c) => ({ id: c.id, nombre: c.nombre, cif: c.cif, plan: 'Estándar', cuota_base: 45, iva_importe: 9.45, cuota_total: 54.45, estado_emision: 'listo' })),
  totales: { count_listos: COMUNIDADES, base_a_emitir: 18000, iva_a_emitir: 3780, total_a_emitir: 21780 },
};

let entorno;
let pagina;
before(async () => {
  entorno = await iniciarEntorno();
  pagina = await entorno.nuevaPagina();
  await pagina.route('**/api/master/comunidades', (r) => r.fulfill({ json: comunidades }));
  await pagina.route('**/api/master/facturas', (r) => r.fulfill({ json: facturas }));
  await pagina.route('**/api/master/emisiones/previa', (r) => r.fulfill({ json: emisiones }));
  await entrar(pagina, 'operador@demo.test');
});
after(async () => { await entorno?.cerrar(); });

const filas = (id) => pagina.locator(`#${id} tbody tr[data-factura-id], #${id} tbody tr[data-emision-id]`).count();

async function teclear(texto) {
  await pagina.fill('#input-busqueda-facturas', texto);
  await pagina.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(true), 0))));
}

test('opening the back office builds the shown sub-tab only; the others are drawn a batch at a time when shown', async () => {
  await pagina.click('#nav-master-comunidades');
  await pagina.locator('#contenedor-master-comunidades article').first().waitFor();
  // Every list has arrived (the emission figures come from the last one), none drawn hidden.
  await pagina.locator('#emisiones-kpi-pendientes', { hasText: String(COMUNIDADES) }).waitFor({ state: 'attached' });
  assert.equal(await filas('contenedor-master-facturas'), 0);
  assert.equal(await filas('contenedor-master-emisiones'), 0);
  assert.equal(await pagina.locator('#contenedor-master-vencimientos [data-comunidad-id]').count(), 0);
  const elementos = await pagina.evaluate(() => document.getElementById('view-master-comunidades').getElementsByTagName('*').length);
  assert.ok(elementos < 3000, `the back office holds ${elementos} elements`);

  await pagina.click('#master-tab-btn-facturacion');
  await pagina.locator('#contenedor-master-facturas tr[data-factura-id="1000"]').waitFor();
  const primeras = await filas('contenedor-master-facturas');
  assert.ok(primeras <= 2 * TANDA_FILAS, `${primeras} invoice rows at first`);
  // Scrolling on draws the rest.
  const masAbajo = await esperarHasta(async () => {
    await pagina.evaluate(() => { const v = document.getElementById('main-scroll'); v.scrollTop = v.scrollHeight; });
    return (await filas('contenedor-master-facturas')) >= primeras + TANDA_FILAS;
  });
  assert.ok(masAbajo, 'scrolling to the end drew no more invoices');

  await pagina.click('#master-tab-btn-emisiones');
  await pagina.locator(`#contenedor-master-emisiones tr[data-emision-id="${comunidades[0].id}"]`).waitFor();
  assert.ok(await filas('contenedor-master-emisiones') <= 2 * TANDA_FILAS);
});

test('the invoice search: the last invoice found, a key that keeps the rows on screen touches none, a burst drawn once', async () => {
  await pagina.click('#master-tab-btn-facturacion');
  await pagina.evaluate(() => { document.getElementById('main-scroll').scrollTop = 0; });
  await teclear(`fac-2026-0${FACTURAS}`);
  await pagina.locator(`#contenedor-master-facturas tr[data-factura-id="${1000 + FACTURAS - 1}"]`).waitFor();
  assert.equal(await filas('contenedor-master-facturas'), 1);

  await teclear('');
  await pagina.locator('#contenedor-master-facturas tr[data-factura-id="1000"]').waitFor();
  await pagina.evaluate(() => { document.querySelector('#contenedor-master-facturas tr[data-factura-id="1000"]').marcada = true; });
  await teclear('c');
  assert.equal(await pagina.evaluate(() => document.querySelector('#contenedor-master-facturas tr[data-factura-id="1000"]')?.marcada), true,
    'a key that every invoice matches rebuilt the rows');

  // Five keys before the next frame: one redraw, of one batch at most.
  const anadidas = await pagina.evaluate(async () => {
    const campo = document.getElementById('input-busqueda-facturas');
    let filasNuevas = 0;
    const obs = new MutationObserver((cambios) => {
      for (const c of cambios) for (const n of c.addedNodes) if (n.nodeName === 'TR' || n.querySelectorAll) filasNuevas += n.nodeName === 'TR' ? 1 : n.querySelectorAll('tr').length;
    });
    obs.observe(document.getElementById('contenedor-master-facturas'), { subtree: true, childList: true });
    for (const texto of ['p', 'pe', 'per', 'peri', 'periodo 4']) {
      campo.value = texto;
      campo.dispatchEvent(new Event('input', { bubbles: true }));
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    obs.disconnect();
    return filasNuevas;
  });
  assert.ok(anadidas <= TANDA_FILAS + 1, `${anadidas} rows drawn for a burst of five keys`);
  assert.equal(await pagina.locator('#contenedor-master-facturas tr[data-factura-id="1004"]').count(), 1);
});
