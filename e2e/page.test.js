// The shared page helpers as users meet them: replies of a signed-out user held back by the
// network never reach the next user's screen; a dialog reopened while closing stays open; cards
// open from the keyboard, and Escape closes a confirmation but none of the page's own dialogs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, entrar, api, tokenDe, capturar } from './lib/harness.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
const esSolucionada = (e) => e === 'solucionado' || e === 'resuelto';

test('the late replies of a signed-out user never land on the next user\'s screen', async () => {
  const pagina = await entorno.nuevaPagina();
  // Every call of admin2 but the login is held for 2.5 s on its way back.
  let tokenRetenido = null;
  let retenidas = 0;
  await pagina.route('**/api/**', async (ruta) => {
    const peticion = ruta.request();
    if (peticion.url().endsWith('/auth/login')) {
      const respuesta = await ruta.fetch();
      const datos = await respuesta.json();
      if (datos.usuario?.email === 'admin2@demo.test') tokenRetenido = datos.token;
      await ruta.fulfill({ response: respuesta, json: datos });
      return;
    }
    if (tokenRetenido && peticion.headers().authorization === `Bearer ${tokenRetenido}`) {
      retenidas += 1;
      await esperar(2500);
    }
    await ruta.continue().catch(() => {}); // a call the page abandoned meanwhile
  });

  await entrar(pagina, 'admin2@demo.test');
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-screen').waitFor({ state: 'visible' });
  await entrar(pagina, 'vecino1@demo.test');
  await esperar(3000);
  assert.ok(retenidas >= 2, `held ${retenidas} calls of the first user`);

  const token = await tokenDe('vecino1@demo.test');
  const { datos: comunidad } = await api('/configuracion', { token });
  const { datos: incidencias } = await api('/incidencias', { token });
  const { datos: ajenas } = await api('/incidencias', { token: await tokenDe('admin2@demo.test') });
  const ajena = ajenas[0].titulo;
  assert.notEqual(comunidad.nombre, 'Residencial Mirador del Puerto');
  // Settings and header.
  assert.equal(await pagina.textContent('#header-community-name'), comunidad.nombre);
  assert.equal(await pagina.textContent('#header-community-cif'), `CIF: ${comunidad.cif}`);
  assert.equal(await pagina.inputValue('#conf-nombre'), comunidad.nombre);
  // The wall's counter and feed.
  assert.equal(await pagina.textContent('#count-averias-muro'), String(incidencias.filter((i) => !esSolucionada(i.estado)).length));
  const muro = await pagina.textContent('#contenedor-actividad-reciente-muro');
  assert.ok(!muro.includes(ajena), muro);
  // The incidents list (not on show) and the sidebar pill.
  const pendientes = incidencias.filter((i) => i.estado === 'pendiente').length;
  assert.equal(await pagina.textContent('#nav-incidencias span'), String(pendientes));
  const lista = await pagina.textContent('#contenedor-incidencias');
  assert.ok(!lista.includes(ajena), 'another community\'s incident in the list');
  assert.ok(lista.includes(incidencias[0].titulo));
  await capturar(pagina, 'sesion-respuestas-tardias');
  await pagina.close();
});

test('from the keyboard: a card opens with Enter; Escape closes no page dialog, only a confirmation; a dialog reopened while closing stays open', async () => {
  const pagina = await entorno.paginaDe('vecino1@demo.test');
  // The wall's ad card is reachable and opens its view with Enter.
  await pagina.focus('#card-anuncio-muro');
  await pagina.keyboard.press('Enter');
  assert.equal(await pagina.evaluate(() => document.querySelector('.view-section.active')?.id), 'view-anuncios');

  await pagina.click('#nav-incidencias');
  await pagina.locator('#filtros-incidencias button').first().waitFor();
  // Tab from the last filter chip reaches the first card.
  await pagina.locator('#filtros-incidencias button').last().focus();
  await pagina.keyboard.press('Tab');
  const enfocada = await pagina.evaluate(() => document.activeElement?.closest('#contenedor-incidencias article')?.querySelector('h3')?.textContent);
  assert.ok(enfocada, 'the first card takes the focus');
  const tarjeta = pagina.locator('#contenedor-incidencias article').first();
  const detalle = pagina.locator('#modal-incidencia');
  const crecida = pagina.locator('#modal-incidencia-content:not(.scale-95)');
  const cruz = pagina.locator('#modal-incidencia button[aria-label="Cerrar"]');

  await pagina.keyboard.press('Enter');
  await crecida.waitFor();
  assert.equal(await pagina.textContent('#modal-incidencia-titulo'), enfocada);
  // A key press is not a way to close it: past the closing delay it is still there.
  await pagina.keyboard.press('Escape');
  await esperar(600);
  assert.ok(await crecida.isVisible(), 'Escape closed the detail');
  await cruz.click();
  await detalle.waitFor({ state: 'hidden' });

  // Space opens it too; closed and reopened at once, it stays open past the closing delay.
  await tarjeta.focus();
  await pagina.keyboard.press(' ');
  await crecida.waitFor();
  await cruz.click();
  await esperar(100);
  await tarjeta.focus();
  await pagina.keyboard.press('Enter');
  await esperar(600);
  assert.ok(await detalle.isVisible(), 'the reopened detail vanished');
  assert.ok(await crecida.isVisible());
  assert.equal(await pagina.textContent('#modal-incidencia-titulo'), enfocada);
  await capturar(pagina, 'incidencia-reabierta');
  await cruz.click();
  await detalle.waitFor({ state: 'hidden' });

  // The report dialog keeps what was typed through a stray Escape; a confirmation above it
  // still takes Escape as its "no", and the dialog below stays as it was.
  const informe = pagina.locator('#modal-crear-incidencia');
  const abrirInforme = pagina.locator('button', { hasText: 'Registrar Incidencia' });
  await abrirInforme.click();
  await pagina.locator('#modal-crear-incidencia-content:not(.scale-95)').waitFor();
  await pagina.fill('#input-inc-titulo', 'Humedad en el trastero');
  await pagina.keyboard.press('Escape');
  await esperar(600);
  assert.ok(await informe.isVisible(), 'Escape closed the report dialog');
  const respuesta = pagina.evaluate(() => window.mostrarConfirmacion('¿Descartar el informe?'));
  await pagina.locator('.swal2-popup', { hasText: '¿Descartar el informe?' }).waitFor();
  await capturar(pagina, 'confirmacion-sobre-dialogo');
  await pagina.keyboard.press('Escape');
  assert.equal(await respuesta, false);
  await pagina.locator('.swal2-container').waitFor({ state: 'detached' });
  assert.ok(await informe.isVisible());
  assert.equal(await pagina.inputValue('#input-inc-titulo'), 'Humedad en el trastero');

  // Closed by "Cancelar" and reopened within its delay, it stays.
  await pagina.click('#modal-crear-incidencia button:has-text("Cancelar")');
  await esperar(100);
  await pagina.evaluate(() => window.abrirModalCrearIncidencia());
  await esperar(600);
  assert.ok(await informe.isVisible(), 'the reopened report dialog vanished');
  await pagina.close();
});
