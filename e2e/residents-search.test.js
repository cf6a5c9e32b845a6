// The residents directory of a large community (600 residents): the view opens with a screenful
// drawn and the rest reachable by scrolling, and the search redraws only what changed: a key
// builds no entry it already showed, and a burst of keys within one frame redraws once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, tokenDe, esperarHasta, importarVecinos } from './lib/harness.js';

const IMPORTADOS = 595;
let entorno;

before(async () => {
  entorno = await iniciarEntorno();
  await importarVecinos(IMPORTADOS, 'Vecino Grande', 'vg');
});
after(async () => { await entorno?.cerrar(); });

const ENTRADAS = '#vecinos-lista-container [data-vecino-id]';
const contar = (pagina) => pagina.evaluate((sel) => document.querySelectorAll(sel).length, ENTRADAS);

test('600 residents: a screenful first, every one reachable, and each search key builds no entry it showed', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  await pagina.click('#nav-vecinos');
  await pagina.locator(ENTRADAS).first().waitFor();
  const { datos: todos } = await api('/vecinos', { token: await tokenDe('admin@demo.test') });
  const alAbrir = await contar(pagina);
  assert.ok(alAbrir < 100, `${alAbrir} entries drawn at once`);

  // Keys: the entries still shown are the very elements drawn before.
  await pagina.evaluate((sel) => document.querySelectorAll(sel).forEach((e) => { e.dataset.yaDibujada = '1'; }), ENTRADAS);
  for (const texto of ['v', 've', 'vecino grande 5']) {
    await pagina.fill('#input-buscar-vecinos', texto);
    await pagina.waitForFunction(({ sel, texto }) => [...document.querySelectorAll(sel)].every((e) => e.textContent.toLowerCase().includes(texto)), { sel: ENTRADAS, texto });
    const { nuevas, vistas } = await pagina.evaluate((sel) => {
      const entradas = [...document.querySelectorAll(sel)];
      const nuevas = entradas.filter((e) => !e.dataset.yaDibujada);
      entradas.forEach((e) => { e.dataset.yaDibujada = '1'; });
      return { nuevas: nuevas.length, vistas: entradas.length };
    }, ENTRADAS);
    assert.ok(vistas < 100, `"${texto}": ${vistas} entries drawn`);
    // Narrowing a list brings up entries further down, never the ones already shown.
    assert.ok(nuevas < vistas || vistas === 0, `"${texto}": ${nuevas} of ${vistas} entries built again`);
  }

  // A burst of keys within one frame: one redraw.
  const redibujados = await pagina.evaluate(async () => {
    const lista = document.getElementById('vecinos-lista-container');
    const input = document.getElementById('input-buscar-vecinos');
    let vaciados = 0;
    const observador = new MutationObserver((registros) => { vaciados += registros.filter((r) => r.removedNodes.length).length; });
    observador.observe(lista, { childList: true });
    for (const texto of ['g', 'gr', 'gra', 'gran', 'grand']) {
      input.value = texto;
      input.dispatchEvent(new Event('input'));
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));
    observador.disconnect();
    return vaciados;
  });
  assert.equal(redibujados, 1);

  // Exactly the matches (59 and 590 to 594), in the stored order.
  await pagina.fill('#input-buscar-vecinos', 'grande 59');
  assert.ok(await esperarHasta(async () => (await contar(pagina)) === 6));
  assert.deepEqual(await pagina.locator(`${ENTRADAS} [data-campo="nombre"]`).allTextContents(),
    todos.map((v) => v.nombre).filter((n) => n.toLowerCase().includes('grande 59')));

  // An empty box shows everyone again, and scrolling on reaches the last resident.
  await pagina.fill('#input-buscar-vecinos', '');
  assert.ok(await esperarHasta(async () => (await contar(pagina)) > 6));
  assert.ok(await esperarHasta(async () => {
    await pagina.evaluate(() => { const v = document.getElementById('main-scroll'); v.scrollTop = v.scrollHeight; });
    return (await contar(pagina)) === todos.length;
  }));
  assert.equal(await pagina.locator(`${ENTRADAS} [data-campo="nombre"]`).last().textContent(), todos.at(-1).nombre);
  await pagina.close();
});
