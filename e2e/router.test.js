// The role gates of the router, the header per role, the drawer, and a change of user at one window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, entrar } from './lib/harness.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

async function salir(pagina) {
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-screen').waitFor({ state: 'visible' });
}

const vistaActiva = (pagina) => pagina.evaluate(() => document.querySelector('.view-section.active')?.id);
const irA = (pagina, tab) => pagina.evaluate((t) => window.switchTab(t), tab);

test('a resident cannot reach an administration view; an administrator cannot reach the back office', async () => {
  const pagina = await entorno.nuevaPagina();
  await entrar(pagina, 'vecino1@demo.test');
  await irA(pagina, 'avisos');
  assert.equal(await vistaActiva(pagina), 'view-avisos');
  assert.match(await pagina.getAttribute('#nav-avisos', 'class'), /border-brand-600/);
  for (const tab of ['vecinos', 'configuracion', 'recibos-saas', 'master-comunidades']) {
    await irA(pagina, tab);
    assert.equal(await vistaActiva(pagina), 'view-dashboard', tab);
  }
  assert.ok(await pagina.isHidden('#sidebar-admin-section'));
  assert.ok(await pagina.isHidden('#btn-nuevo-aviso-dashboard'));
  await salir(pagina);

  await entrar(pagina, 'admin@demo.test');
  assert.ok(await pagina.isVisible('#nav-configuracion'));
  assert.ok(await pagina.isVisible('#btn-nuevo-aviso-dashboard'));
  assert.ok(await pagina.isHidden('#sidebar-master-section'));
  await pagina.click('#nav-configuracion');
  assert.equal(await vistaActiva(pagina), 'view-configuracion');
  await irA(pagina, 'master-comunidades');
  assert.equal(await vistaActiva(pagina), 'view-dashboard');
  assert.equal(await pagina.textContent('#user-role'), 'Admin (Oficina)');
  await salir(pagina);

  await entrar(pagina, 'operador@demo.test');
  assert.equal(await pagina.textContent('#user-role'), 'Superadmin');
  assert.ok(await pagina.isVisible('#badge-superadmin'));
  await pagina.click('#nav-master-comunidades');
  assert.equal(await vistaActiva(pagina), 'view-master-comunidades');
  await pagina.click('#user-name');
  assert.equal(await vistaActiva(pagina), 'view-perfil');
  assert.equal(await pagina.locator('.nav-btn.border-brand-600').count(), 0);
  await salir(pagina);
  await pagina.close();
});

test('an administrator logs out and a resident signs in at the same window and sees nothing of his', async () => {
  const pagina = await entorno.nuevaPagina();
  await entrar(pagina, 'admin@demo.test');
  await pagina.click('#nav-configuracion');
  assert.equal(await vistaActiva(pagina), 'view-configuracion');
  const admin = await pagina.textContent('#user-name');
  await salir(pagina);
  assert.equal(await pagina.inputValue('#password'), '');
  assert.deepEqual(await pagina.evaluate(() => [localStorage.getItem('tavelo_token'), localStorage.getItem('tavelo_user')]), [null, null]);

  await entrar(pagina, 'vecino1@demo.test');
  assert.equal(await vistaActiva(pagina), 'view-dashboard');
  assert.match(await pagina.getAttribute('#nav-dashboard', 'class'), /border-brand-600/);
  assert.doesNotMatch(await pagina.getAttribute('#nav-configuracion', 'class'), /border-brand-600/);
  assert.ok(await pagina.isHidden('#sidebar-admin-section'));
  assert.equal(await pagina.textContent('#user-name'), 'Familia Gómez');
  // The wall's feed may name the administrator (his public notices); the header never does.
  assert.ok(!(await pagina.textContent('header')).includes(admin));
  assert.equal(JSON.parse(await pagina.evaluate(() => localStorage.getItem('tavelo_user'))).email, 'vecino1@demo.test');
  await pagina.close();
});

test('on a narrow window the sidebar is a drawer that closes when a view is chosen', async () => {
  const pagina = await entorno.nuevaPagina();
  await pagina.setViewportSize({ width: 390, height: 800 });
  await entrar(pagina, 'vecino1@demo.test');
  const fueraDePantalla = () => pagina.evaluate(() => document.getElementById('sidebar-app').getBoundingClientRect().right <= 0);
  await pagina.waitForFunction(() => document.getElementById('sidebar-app').getBoundingClientRect().right <= 0);
  await pagina.click('button[aria-label="Menú"]');
  await pagina.waitForFunction(() => document.getElementById('sidebar-app').getBoundingClientRect().left >= 0);
  assert.ok(await pagina.isVisible('#sidebar-overlay'));
  await pagina.click('#nav-reservas');
  assert.equal(await vistaActiva(pagina), 'view-reservas');
  assert.ok(await pagina.isHidden('#sidebar-overlay'));
  await pagina.waitForFunction(() => document.getElementById('sidebar-app').getBoundingClientRect().right <= 0);
  assert.ok(await fueraDePantalla());
  await pagina.close();
});

test('a view opens at once with its loading state; when its code does not arrive the user is told and the next open fetches it', async () => {
  const pagina = await entorno.nuevaPagina();
  let cortes = 0;
  await pagina.route(/\/assets\/polls-[\w-]{8}\.js$/, (ruta) => (cortes++ === 0 ? ruta.abort() : ruta.continue()));
  await entrar(pagina, 'vecino1@demo.test');
  // Shown in the click's own task, before any of its code has arrived.
  const alPulsar = await pagina.evaluate(() => {
    document.getElementById('nav-votaciones').click();
    const vista = document.getElementById('view-votaciones');
    return { activa: vista.classList.contains('active'), ocupada: vista.getAttribute('aria-busy') };
  });
  assert.deepEqual(alPulsar, { activa: true, ocupada: 'true' });
  await pagina.locator('#toast-message', { hasText: 'Error de conexión' }).waitFor();
  await pagina.waitForFunction(() => !document.getElementById('view-votaciones').hasAttribute('aria-busy'));
  await pagina.click('#nav-avisos');
  await pagina.click('#nav-votaciones');
  await pagina.locator('#view-votaciones-content [onclick^="toggleComentarios("]').first().waitFor();
  assert.equal(cortes, 2);
  assert.equal(await pagina.getAttribute('#view-votaciones', 'aria-busy'), null);
  await pagina.close();
});

test('a feature that does not arrive during the sign-in throws nothing uncaught; the header shows the community once it arrives, also under fresh addresses', async () => {
  const pagina = await entorno.nuevaPagina();
  const errores = [];
  pagina.on('pageerror', (error) => errores.push(error.message));
  // Twice: the sign-in's load fails, then the next open's plain import, which the fresh addresses follow.
  let cortes = 0;
  await pagina.route(/\/assets\/settings-[\w-]{8}\.js$/, (ruta) => (cortes++ < 2 ? ruta.abort() : ruta.continue()));
  await entrar(pagina, 'vecino1@demo.test');
  await pagina.locator('#toast-message', { hasText: 'Error de conexión' }).waitFor();
  assert.equal(await pagina.textContent('#header-community-name'), 'Tavelo');
  await pagina.click('#nav-dashboard');
  await pagina.waitForFunction(() => document.getElementById('header-community-name').textContent === 'Comunidad de Propietarios Los Olivos');
  assert.equal(cortes, 3);
  assert.deepEqual(errores, []);
  await pagina.close();
});

test('a confirmation whose dialog code did not arrive is a "no" the user hears about, and the next one asks', async () => {
  const pagina = await entorno.nuevaPagina();
  const errores = [];
  pagina.on('pageerror', (error) => errores.push(error.message));
  const borrados = [];
  pagina.on('request', (r) => { if (r.method() === 'DELETE') borrados.push(r.url()); });
  // Twice: the first ask, then the next ask's plain import, which the fresh addresses follow.
  let cortes = 0;
  await pagina.route(/\/assets\/swal-[\w-]{8}\.js$/, (ruta) => (cortes++ < 2 ? ruta.abort() : ruta.continue()));
  await entrar(pagina, 'admin@demo.test');
  await pagina.click('#nav-vecinos');
  const revocar = pagina.locator('#vecinos-lista-container [data-vecino-id]', { hasText: 'Luis Martín' })
    .locator('button[title="Revocar acceso y eliminar"]');
  await revocar.click();
  await pagina.locator('#toast-message', { hasText: 'Error de conexión' }).waitFor();
  await revocar.click();
  await pagina.locator('.swal2-popup', { hasText: '¿Revocar acceso y eliminar?' }).waitFor();
  await pagina.click('.swal2-cancel');
  await pagina.locator('.swal2-container').waitFor({ state: 'detached' });
  assert.equal(cortes, 3);
  assert.deepEqual(borrados, []);
  assert.deepEqual(errores, []);
  await pagina.close();
});
