// The operator's invoices and fee emissions as the operator uses them: a new invoice for a 45 €
// plan, paid and back, filters and search, deletion, the receipt with a fractional VAT rate, the
// emission figures and preview, a double-clicked "Emitir" sending one request, the mass issue and
// the remittance file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { iniciarEntorno, api, tokenDe, capturar, retenerPrimera, esperarHasta } from './lib/harness.js';
import { leerCsv } from './lib/csv.js';

let entorno;
let operador;
before(async () => {
  entorno = await iniciarEntorno();
  operador = await tokenDe('operador@demo.test');
});
after(async () => { await entorno?.cerrar(); });

const HOSTIL = 'Finca "La Noria"; bloque 2';
const euros = (n) => `${Number(n).toLocaleString('es-ES', { minimumFractionDigits: 2, maximumFractionDigits: 2 })} €`;

// Client communities straight into the database: their editor is another view's.
function alta({ nombre, plan = 'Estándar', precio = 4500, metodo = 'domiciliacion', iban = null }) {
  const q = (v) => (v === null ? 'NULL' : `'${String(v).replace(/'/g, "''")}'`);
  const db = path.join(entorno.backEnd.datos, 'tavelo.db');
  const sql = `PRAGMA busy_timeout=5000; INSERT INTO comunidades (nombre, cif, direccion, plan, precio_cents, metodo_pago, iban, contacto_nombre)
    VALUES (${q(nombre)}, 'H99', 'Calle Mayor 1', ${q(plan)}, ${precio}, ${q(metodo)}, ${q(iban)}, 'Ana'); SELECT last_insert_rowid();`;
  return Number(execFileSync('sqlite3', [db, sql]).toString().trim().split('\n').pop());
}

async function facturasDe(comunidad) {
  const { datos } = await api('/master/facturas', { token: operador });
  return datos.filter((f) => f.comunidad_id === comunidad);
}

// Every alert and confirm is accepted; their texts are kept in order.
function aceptarDialogos(pagina) {
  const textos = [];
  pagina.on('dialog', async (d) => {
    textos.push(d.message());
    await d.accept();
  });
  return textos;
}

async function abrirSubtab(pagina, clave) {
  await pagina.click('#nav-master-comunidades');
  await pagina.click(`#master-tab-btn-${clave}`);
  await pagina.locator(`#master-subtab-${clave}`).waitFor({ state: 'visible' });
}

const filaFactura = (pagina, texto) => pagina.locator('#contenedor-master-facturas tbody tr', { hasText: texto });
const filaEmision = (pagina, id) => pagina.locator(`#contenedor-master-emisiones tr[data-emision-id="${id}"]`);

test('a new invoice for a 45 € plan, paid and pending again, filtered, searched and deleted', async () => {
  const comunidad = alta({ nombre: 'Residencial Las Acacias' });
  const pagina = await entorno.paginaDe('operador@demo.test');
  const dialogos = aceptarDialogos(pagina);
  await abrirSubtab(pagina, 'facturacion');
  await pagina.click('#master-subtab-facturacion >> text=Nueva Factura');
  await pagina.locator('#modal-master-factura').waitFor({ state: 'visible' });
  await pagina.fill('#input-factura-concepto', 'texto previo');
  await pagina.selectOption('#select-factura-comunidad', String(comunidad));
  assert.equal(await pagina.inputValue('#input-factura-base'), '45.00');
  const mes = new Date().toLocaleDateString('es-ES', { month: 'long', year: 'numeric' });
  assert.equal(await pagina.inputValue('#input-factura-concepto'), `Cuota SaaS Tavelo (Estándar) - ${mes[0].toUpperCase()}${mes.slice(1)}`);
  assert.equal(await pagina.inputValue('#input-factura-total'), '54,45 €');
  assert.equal(await pagina.inputValue('#select-factura-metodo'), 'domiciliacion');
  await pagina.fill('#input-factura-iva', '10');
  assert.equal(await pagina.inputValue('#input-factura-total'), '49,50 €');
  await pagina.fill('#input-factura-iva', '0');
  assert.equal(await pagina.inputValue('#input-factura-total'), '54,45 €');
  await capturar(pagina, 'factura-nueva');
  await pagina.click('#btn-submit-master-factura');
  await pagina.locator('#modal-master-factura').waitFor({ state: 'hidden' });

  const [factura] = await facturasDe(comunidad);
  assert.equal(factura.total, 54.45);
  assert.equal(factura.iva_porcentaje, 21);
  const fila = filaFactura(pagina, factura.numero_factura);
  await fila.waitFor();
  assert.match(await fila.textContent(), /54,45 €.*Pendiente/s);

  // Paid: the chip follows at once, the figures are read again, the back end dates the payment.
  const cobrado = async () => (await api('/master/stats', { token: operador })).datos.facturacion.total_cobrado;
  const antes = await cobrado();
  await fila.locator('button', { hasText: 'Cobrada' }).click();
  await fila.locator('text=Pagada').waitFor();
  assert.equal(Math.round((await cobrado() - antes) * 100), 5445);
  await pagina.locator('#master-kpi-cobrado', { hasText: euros(await cobrado()) }).waitFor();
  await capturar(pagina, 'facturas-tabla');
  assert.equal((await facturasDe(comunidad))[0].fecha_pago, new Date().toISOString().slice(0, 10));
  await pagina.click('#btn-filtro-fac-pendiente');
  await fila.waitFor({ state: 'detached' });
  await pagina.click('#btn-filtro-fac-pagada');
  await pagina.fill('#input-busqueda-facturas', factura.numero_factura.toLowerCase());
  // The search redraws at the next frame: wait for it rather than count the rows before it.
  const filasFactura = pagina.locator('#contenedor-master-facturas tbody tr[data-factura-id]');
  assert.ok(await esperarHasta(async () => (await filasFactura.count()) === 1), 'one row for the searched number');
  await fila.locator('button', { hasText: 'Pendiente' }).click();
  await fila.waitFor({ state: 'detached' });
  assert.equal((await facturasDe(comunidad))[0].fecha_pago, null);
  await pagina.click('#btn-filtro-fac-todas');
  await pagina.fill('#input-busqueda-facturas', 'acacias');
  await fila.locator('text=Pendiente').first().waitFor();

  // A duplicate number is refused with the back end's message and the dialog stays open.
  await pagina.click('#master-subtab-facturacion >> text=Nueva Factura');
  await pagina.selectOption('#select-factura-comunidad', String(comunidad));
  await pagina.fill('#input-factura-numero', factura.numero_factura);
  await pagina.click('#btn-submit-master-factura');
  await pagina.waitForFunction(() => !document.getElementById('btn-submit-master-factura').disabled);
  assert.match(dialogos.at(-1), /Ya existe una factura con el número/);
  assert.equal(await pagina.isVisible('#modal-master-factura'), true);
  await pagina.click('#modal-master-factura >> text=Cancelar');

  await fila.locator('button[title="Eliminar factura"]').click();
  await fila.waitFor({ state: 'detached' });
  assert.equal(dialogos.at(-1), '¿Seguro que deseas eliminar esta factura?');
  assert.deepEqual(await facturasDe(comunidad), []);
  await pagina.close();
});

test('the receipt shows a fractional VAT rate and the stored total, without the card button', async () => {
  const comunidad = alta({ nombre: 'Edificio <b>Norte</b>' });
  const { status, datos } = await api('/master/facturas', {
    metodo: 'POST', token: operador,
    json: { comunidad_id: comunidad, concepto: 'Mantenimiento anual', base_imponible: 100, iva_porcentaje: 10.5, fecha_emision: '2026-05-01', estado: 'pendiente', metodo_pago: 'bizum' },
  });
  assert.equal(status, 201);
  const pagina = await entorno.paginaDe('operador@demo.test');
  await abrirSubtab(pagina, 'facturacion');
  // Left shown by the receipts page, the card button must not survive into the back office.
  await pagina.evaluate(() => document.getElementById('btn-recibo-pagar-stripe').classList.remove('hidden'));
  await filaFactura(pagina, datos.numero_factura).locator('button', { hasText: 'Recibo' }).click();
  await pagina.locator('#modal-master-recibo').waitFor({ state: 'visible' });
  const texto = async (id) => (await pagina.textContent(`#${id}`)).trim();
  assert.equal(await texto('recibo-cliente-nombre'), 'Edificio <b>Norte</b>');
  assert.equal(await texto('recibo-linea-iva'), '10.5%');
  assert.equal(await texto('recibo-total-iva-label'), 'IVA (10.5%):');
  assert.equal(await texto('recibo-total-iva-amount'), '10,50 €');
  assert.equal(await texto('recibo-total-final'), '110,50 €');
  assert.equal(await texto('recibo-fecha-emision'), 'Fecha Emisión: 1/5/2026');
  assert.equal(await texto('recibo-metodo'), 'Método: BIZUM');
  assert.equal(await texto('recibo-badge-estado'), 'PENDIENTE');
  assert.equal(await pagina.isVisible('#btn-recibo-pagar-stripe'), false);
  await capturar(pagina, 'factura-recibo');
  await pagina.click('#modal-master-recibo button[aria-label="Cerrar"]');
  await pagina.close();
});

test('emissions: figures, preview with an edited concept, a double-clicked Emitir, the mass issue and the CSV', async () => {
  const lista = alta({ nombre: HOSTIL, iban: 'ES12 3456 7890 1234 5678 9012' });
  const doble = alta({ nombre: 'Doble Clic', precio: 945 });
  const masiva = alta({ nombre: 'Masiva', precio: 12000, metodo: 'transferencia' });
  const gratis = alta({ nombre: 'Gratis', plan: 'Gratuito', precio: 3000 });
  const pagina = await entorno.paginaDe('operador@demo.test');
  const dialogos = aceptarDialogos(pagina);
  await abrirSubtab(pagina, 'emisiones');
  await filaEmision(pagina, lista).waitFor();

  // The figures are the back end's ready lines.
  const { datos: previa } = await api('/master/emisiones/previa', { token: operador });
  assert.equal(await pagina.textContent('#emisiones-kpi-pendientes'), String(previa.totales.count_listos));
  assert.equal(await pagina.textContent('#emisiones-kpi-total'), euros(previa.totales.total_a_emitir));
  assert.match(await filaEmision(pagina, gratis).textContent(), /Exento de cuota/);
  await capturar(pagina, 'emisiones-lista');

  // The preview, with the concept edited before issuing.
  await filaEmision(pagina, lista).locator('button', { hasText: 'Previa' }).click();
  await pagina.locator('#modal-master-previa-emision').waitFor({ state: 'visible' });
  assert.equal(await pagina.textContent('#previa-cliente-nombre'), HOSTIL);
  assert.equal(await pagina.textContent('#previa-linea-base'), '45,00 €');
  assert.equal(await pagina.textContent('#previa-total-iva'), '9,45 €');
  assert.equal(await pagina.textContent('#previa-total-final'), '54,45 €');
  assert.equal(await pagina.textContent('#previa-iban'), 'IBAN: ES12 3456 7890 1234 5678 9012');
  await capturar(pagina, 'emisiones-previa');
  await pagina.fill('#previa-input-concepto', 'Cuota con observaciones');
  await pagina.click('#btn-confirmar-emision-previa');
  await pagina.locator('#modal-master-previa-emision').waitFor({ state: 'hidden' });
  await filaEmision(pagina, lista).locator('text=Cobro en curso').waitFor();
  const [emitida] = await facturasDe(lista);
  assert.equal(emitida.concepto, 'Cuota con observaciones');
  assert.equal(emitida.total, 54.45);

  // A double click sends one request while the first is on its way: the community is billed
  // once and the operator reads that, not a refusal of the second click.
  const { envios: emisiones, soltar } = await retenerPrimera(pagina, 'POST', /\/master\/emisiones\/generar$/);
  await filaEmision(pagina, doble).locator('button', { hasText: 'Emitir' }).dblclick();
  soltar();
  await filaEmision(pagina, doble).locator('text=Cobro en curso').waitFor();
  assert.equal((await facturasDe(doble)).length, 1);
  assert.equal(emisiones.length, 1);
  assert.ok(dialogos.some((t) => /emitido para Doble Clic/.test(t)), dialogos.join(' | '));
  assert.ok(!dialogos.some((t) => /pendiente de cobro/.test(t)), dialogos.join(' | '));

  // The CSV holds every line with the hostile name in one cell.
  const [descarga] = await Promise.all([pagina.waitForEvent('download'), pagina.click('text=Exportar Remesa (CSV)')]);
  assert.equal(descarga.suggestedFilename(), `Remesa_Tavelo_${new Date().toISOString().slice(0, 10)}.csv`);
  const bytes = fs.readFileSync(await descarga.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const texto = bytes.toString('utf8').slice(1);
  assert.ok(!texto.endsWith('\r\n'));
  assert.equal(texto.split('\r\n')[0], 'Comunidad / Cliente;CIF;Plan;Ciclo;Cuota Base (€);IVA 21% (€);Total (€);Método Pago;IBAN;Estado Emisión;Última Factura');
  const filas = leerCsv(texto);
  assert.equal(filas.length, previa.items.length + 1);
  assert.ok(filas.every((f) => f.length === 11));
  const hostil = filas.find((f) => f[0] === HOSTIL);
  assert.deepEqual(hostil, [HOSTIL, 'H99', 'Estándar', 'mensual', '45.00', '9.45', '54.45', 'domiciliacion',
    'ES12 3456 7890 1234 5678 9012', 'pendiente_cobro', emitida.numero_factura]);
  assert.ok(texto.includes('"Finca ""La Noria""; bloque 2"'));

  // The mass issue bills what is still ready, after a confirmation with the back end's totals.
  const { datos: antes } = await api('/master/emisiones/previa', { token: operador });
  await pagina.click('#btn-ejecutar-emision-masiva');
  await filaEmision(pagina, masiva).locator('text=Cobro en curso').waitFor();
  assert.match(dialogos.find((t) => t.startsWith('¿Deseas generar los')), new RegExp(`generar los ${antes.totales.count_listos} recibos`));
  assert.equal((await facturasDe(masiva)).length, 1);
  assert.equal((await facturasDe(masiva))[0].total, 145.2);
  await pagina.locator('#emisiones-kpi-pendientes', { hasText: '0' }).waitFor();
  assert.match(await pagina.getAttribute('#btn-ejecutar-emision-masiva', 'class'), /pointer-events-none/);
  assert.equal(await pagina.getAttribute('#btn-ejecutar-emision-masiva', 'title'), 'No hay recibos listos para emitir');
  assert.deepEqual(await facturasDe(gratis), []);
  await capturar(pagina, 'emisiones-masiva');

  // Signing out leaves nothing of the lists or their figures in the page.
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-form').waitFor();
  assert.equal(await pagina.textContent('#emisiones-kpi-pendientes'), '--');
  assert.doesNotMatch(await pagina.textContent('#contenedor-master-emisiones'), /Masiva|Finca/);
  assert.doesNotMatch(await pagina.textContent('#contenedor-master-facturas'), /FAC-/);
  await pagina.close();
});
