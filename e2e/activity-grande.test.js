// The residents' activity table of a large community (600 residents): the view opens with its first
// rows and builds no more until the user scrolls towards them, though the table sits in a box that
// scrolls sideways; scrolling on reaches the last resident, whose row opens his timeline.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, tokenDe, esperarHasta, importarVecinos } from './lib/harness.js';

const IMPORTADOS = 595;
let entorno;

before(async () => {
  entorno = await iniciarEntorno();
  await importarVecinos(IMPORTADOS, 'Vecino Activo', 'va');
});
after(async () => { await entorno?.cerrar(); });

const FILAS = '#tabla-actividad-vecinos tr[onclick]';
const contar = (pagina) => pagina.locator(FILAS).count();
// Lets the page run for a while, frame after frame, as the user would wait looking at the view.
const dejarCorrer = (pagina, ms) => pagina.evaluate((ms) => new Promise((r) => {
  const fin = performance.now() + ms;
  const paso = () => (performance.now() >= fin ? r() : requestAnimationFrame(paso));
  requestAnimationFrame(paso);
}), ms);

test('600 residents: the activity table opens with its first rows only, and scrolling on reaches the last one', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  const { datos: todos } = await api('/actividad/admin?period=30d', { token: await tokenDe('admin@demo.test') });
  assert.ok(todos.length > IMPORTADOS);

  await pagina.click('#nav-actividad-admin');
  await pagina.locator(FILAS).first().waitFor();
  await dejarCorrer(pagina, 1500);
  const alAbrir = await contar(pagina);
  assert.ok(alAbrir < 100, `${alAbrir} of ${todos.length} rows built without scrolling`);

  // Another period draws the table again, still a batch at a time.
  await Promise.all([
    pagina.waitForResponse((r) => r.url().includes('/actividad/admin?period=1year')),
    pagina.selectOption('#filtro-periodo-actividad', '1year'),
  ]);
  await pagina.locator(FILAS).first().waitFor();
  await dejarCorrer(pagina, 1000);
  assert.ok(await contar(pagina) < 100);

  assert.ok(await esperarHasta(async () => {
    await pagina.evaluate(() => { const v = document.getElementById('main-scroll'); v.scrollTop = v.scrollHeight; });
    return (await contar(pagina)) === todos.length;
  }), 'scrolling to the end did not reach every resident');
  const ultima = pagina.locator(FILAS).last();
  assert.equal(await ultima.locator('td p').first().textContent(), todos.at(-1).nombre);
  await ultima.click();
  await pagina.locator('#detalle-vecino-nombre', { hasText: todos.at(-1).nombre }).waitFor();
  await pagina.locator('#timeline-detalle-vecino', { hasText: 'No hay actividad registrada' }).waitFor();
  await pagina.close();
});
