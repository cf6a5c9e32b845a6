// Work that resumes later belongs to the session that started it: a timer, a step waiting for an
// outside library, a feature's code on its way, the operator's choices of community in a row. Each
// case slows a reply, a module or the library with route() (or a stand-in) and ends the session
// meanwhile; the next user sees, sends and hears nothing of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, entrar, api, esperarHasta, retenerPrimera, URL_PAGINA } from './lib/harness.js';
import { fichaDe } from './lib/fichas.js';

const ORIGEN = URL_PAGINA.replace(/\/$/, '');

let entorno;
before(async () => {
  entorno = await iniciarEntorno();
  await entorno.navegador.addInitScript(() => {
    // Every text the toast shows, in order.
    window.__toasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const el = document.getElementById('toast-message');
      new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    });
    // The messaging library's stand-in: the device token comes when the test hands it over.
    window.__TAVELO_MENSAJERIA__ = {
      obtenerToken() { return new Promise((r) => { window.__darTokenPush = r; }); },
    };
  });
});
after(async () => { await entorno?.cerrar(); });

const toasts = (pagina) => pagina.evaluate(() => window.__toasts);

// Later than any timer of up to `ms` the page set before this call: timers of one delay fire in order.
const trasTimers = (pagina, ms) => pagina.evaluate((t) => new Promise((r) => { setTimeout(r, t); }), ms);

const dosFotogramas = (pagina) => pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function salir(pagina) {
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-form').waitFor({ state: 'visible' });
}

test('the invitation letter due after a new code never opens once the admin has signed out', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  await pagina.click('#nav-vecinos');
  const fila = pagina.locator('#vecinos-lista-container [data-vecino-id]', { hasText: 'Familia Pérez' });
  await fila.click();
  const editor = pagina.locator('[data-editor-vecino]');
  await editor.waitFor();
  // The list read again after the new code (after its PUT) is held until the test watches it.
  let trasElCambio = false;
  let listaPedida = false;
  let soltarLista;
  const listaSuelta = new Promise((r) => { soltarLista = r; });
  pagina.on('request', (r) => { if (r.method() === 'PUT' && /\/api\/vecinos\/\d+$/.test(r.url())) trasElCambio = true; });
  await pagina.route(/\/api\/vecinos$/, async (ruta) => {
    if (ruta.request().method() === 'GET' && trasElCambio) {
      listaPedida = true;
      await listaSuelta;
    }
    return ruta.continue().catch(() => {});
  });
  await editor.locator('text=Generar nuevo QR').click();
  await pagina.locator('.swal2-confirm').click();
  assert.ok(await esperarHasta(() => listaPedida), 'the list was not read again');
  // Signed out in the task right after the one that drew the new list (as a click comes): the
  // letter is due 400 ms later.
  await pagina.evaluate(() => {
    const contenedor = document.getElementById('vecinos-lista-container');
    const viejo = contenedor.firstElementChild;
    window.__salida = new Promise((listo) => {
      new MutationObserver((_, observador) => {
        if (viejo?.isConnected) return;
        observador.disconnect();
        setTimeout(() => {
          window.logout();
          listo(true);
        });
      }).observe(contenedor, { childList: true });
    });
  });
  soltarLista();
  assert.ok(await esperarHasta(() => pagina.evaluate(() => Promise.race([window.__salida, new Promise((r) => { setTimeout(r, 500, false); })]))), 'the new list was not drawn');
  await trasTimers(pagina, 1000);
  assert.ok(await pagina.isHidden('#modal-invitacion-pdf'), 'the letter opened over the login screen');
  await entrar(pagina, 'vecino1@demo.test');
  await trasTimers(pagina, 500);
  assert.ok(await pagina.isHidden('#modal-invitacion-pdf'), 'the letter shows to the next user');
  assert.equal(await pagina.textContent('#carta-vecino-nombre'), '');
  assert.equal(await pagina.getAttribute('#carta-qr', 'src'), null);
  await pagina.close();
});

test('a push opt-in whose device token comes after the sign-out registers no one and says nothing', async () => {
  await entorno.navegador.grantPermissions(['notifications'], { origin: ORIGEN });
  const pagina = await entorno.paginaDe('vecino2@demo.test');
  await pagina.evaluate(() => navigator.serviceWorker.ready);
  const enviados = [];
  pagina.on('request', (r) => { if (r.url().includes('/auth/perfil/fcm-token')) enviados.push(r.url()); });
  await pagina.evaluate(() => { window.requestPushPermission(); });
  await pagina.waitForFunction(() => typeof window.__darTokenPush === 'function');
  await salir(pagina);
  await entrar(pagina, 'vecino1@demo.test');
  await pagina.evaluate(() => window.__darTokenPush('token-tardio-0123456789'));
  await trasTimers(pagina, 300);
  await dosFotogramas(pagina);
  assert.deepEqual(enviados, []);
  assert.ok(!(await toasts(pagina)).some((t) => /Notificaciones activadas|Error al activar/.test(t)), (await toasts(pagina)).join(' | '));
  for (const email of ['vecino1@demo.test', 'vecino2@demo.test']) {
    const { datos } = await api('/auth/me', { token: await fichaDe(email) });
    assert.equal(datos.usuario.push_subscription ?? null, null, email);
  }
  await entorno.navegador.clearPermissions();
  await pagina.close();
});

test('a feature\'s code that fails after the sign-out of the user who asked for it is not reported to the next one', async () => {
  const pagina = await entorno.paginaDe('presidente@demo.test');
  // The board's code is held, then fails.
  const pedidos = [];
  let fallar;
  let falla;
  await pagina.route(/\/assets\/board-[^/]*\.js$/, async (ruta) => {
    pedidos.push(ruta.request().url());
    await falla;
    await ruta.abort().catch(() => {});
  });
  const formas = [
    ['a handler ("Nuevo Aviso")', async () => {
      await pagina.locator('#btn-nuevo-aviso-dashboard').waitFor({ state: 'visible' });
      await pagina.click('#btn-nuevo-aviso-dashboard');
    }],
    ['a view (Tablón de Avisos)', () => pagina.click('#nav-avisos')],
  ];
  for (const [forma, pedir] of formas) {
    pedidos.length = 0;
    falla = new Promise((r) => { fallar = r; });
    await pedir();
    await esperarHasta(() => pedidos.length > 0);
    await salir(pagina);
    await entrar(pagina, 'vecino1@demo.test');
    const antes = (await toasts(pagina)).length;
    const fallido = pagina.waitForEvent('requestfailed', (r) => /\/assets\/board-/.test(r.url()));
    fallar();
    await fallido;
    await trasTimers(pagina, 300);
    await dosFotogramas(pagina);
    assert.deepEqual((await toasts(pagina)).slice(antes).filter((t) => t === 'Error de conexión'), [], forma);
    assert.equal(await pagina.locator('#modal-aviso').isVisible(), false, forma);
    await salir(pagina);
    await entrar(pagina, 'presidente@demo.test');
  }
  await pagina.close();
});

// The operator's communities by name.
async function comunidades() {
  const { datos } = await api('/master/comunidades', { token: await fichaDe('operador@demo.test') });
  const por = (nombre) => datos.find((c) => c.nombre === nombre);
  return { mirador: por('Residencial Mirador del Puerto'), acacias: por('Edificio Las Acacias') };
}

test('going back to an earlier choice of community while the switches answer late ends on the last choice', async () => {
  const { mirador, acacias } = await comunidades();
  const pagina = await entorno.paginaDe('operador@demo.test');
  await pagina.locator(`#select-comunidad-activa option[value="${acacias.id}"]`).waitFor({ state: 'attached' });
  const cambios = await retenerPrimera(pagina, 'POST', /\/api\/master\/switch\/\d+$/, { todas: true });
  for (const c of [mirador, acacias, mirador]) await pagina.selectOption('#select-comunidad-activa', String(c.id));
  await esperarHasta(() => cambios.envios.length >= 3, { plazo: 5000 });
  cambios.soltar();
  await esperarHasta(async () => (await pagina.textContent('#header-community-name')) === mirador.nombre, { plazo: 20_000 });
  assert.deepEqual(cambios.envios.map((u) => Number(u.split('/').pop())), [mirador.id, acacias.id, mirador.id]);
  assert.equal(await pagina.textContent('#header-community-name'), mirador.nombre);
  assert.equal(await pagina.inputValue('#select-comunidad-activa'), String(mirador.id));
  assert.equal(await pagina.evaluate(() => JSON.parse(localStorage.getItem('tavelo_user')).comunidad_id), mirador.id);
  await pagina.close();
});
