// The home wall as every user first sees it: counters and cards from the community's records,
// the recent-activity feed and its links, the board's button, and refused reads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { iniciarEntorno, api, tokenDe, entrar } from './lib/harness.js';

const CAPTURAS = process.env.TAVELO_SHOTS_DIR;

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const filasFeed = (pagina) => pagina.locator('#contenedor-actividad-reciente-muro button:has-text("Ver detalle")');
const vistaActiva = (pagina) => pagina.evaluate(() => document.querySelector('.view-section.active').id);

test('the wall shows the open incidents, the active poll, the latest ad, the balance and at most six events', async () => {
  const token = await tokenDe('vecino1@demo.test');
  const incidencias = (await api('/incidencias', { token })).datos;
  const votaciones = (await api('/votaciones', { token })).datos;
  const anuncios = (await api('/anuncios', { token })).datos;
  const actividad = (await api('/actividad/reciente', { token })).datos;
  const abiertas = incidencias.filter((i) => !['solucionado', 'resuelto'].includes(i.estado)).length;
  const activa = votaciones.find((v) => v.estado === 'activa');
  assert.ok(activa && anuncios.length && actividad.length, 'the demo community has a poll, an ad and activity');

  const pagina = await entorno.nuevaPagina();
  await entrar(pagina, 'vecino1@demo.test');
  await filasFeed(pagina).first().waitFor();
  assert.equal(await pagina.textContent('#count-averias-muro'), String(abiertas));
  assert.equal(await pagina.textContent('#votacion-activa-titulo-muro'), activa.titulo);
  assert.equal(await pagina.textContent('#anuncio-muro-titulo'), anuncios[0].titulo);
  assert.equal(await pagina.textContent('#display-saldo-muro'), '12.345,50 €');
  assert.equal(await filasFeed(pagina).count(), Math.min(6, actividad.length));
  const primera = pagina.locator('#contenedor-actividad-reciente-muro p[title]').first();
  assert.equal(await primera.textContent(), actividad[0].titulo || 'Sin título');
  assert.ok(await pagina.isHidden('#btn-nuevo-aviso-dashboard'), 'residents publish no notices');
  if (CAPTURAS) await pagina.screenshot({ path: path.join(CAPTURAS, 'muro.png'), fullPage: true });

  // An incident event leads to the incidents view; the ad card to the ads, not the polls.
  await pagina.locator('#contenedor-actividad-reciente-muro > div', { has: pagina.locator('.fa-wrench') }).first()
    .locator('button:has-text("Ver detalle")').click();
  assert.equal(await vistaActiva(pagina), 'view-incidencias');
  await pagina.click('#nav-dashboard');
  await pagina.click('#card-anuncio-muro');
  assert.equal(await vistaActiva(pagina), 'view-anuncios');
  await pagina.click('button[title="Cerrar sesión"]');

  await entrar(pagina, 'admin@demo.test');
  await pagina.locator('#btn-nuevo-aviso-dashboard').waitFor({ state: 'visible' });
  await pagina.close();
});

test('a read refused with another status shows "--"; a 401 signs the user out', async () => {
  const pagina = await entorno.nuevaPagina();
  await pagina.route('**/api/incidencias', (ruta) => ruta.fulfill({ status: 500, json: { mensaje: 'Error interno' } }));
  await entrar(pagina, 'vecino2@demo.test');
  await filasFeed(pagina).first().waitFor();
  assert.equal(await pagina.textContent('#count-averias-muro'), '--');
  assert.notEqual(await pagina.textContent('#anuncio-muro-titulo'), '--', 'the wall went on after the refusal');

  await pagina.route('**/api/votaciones', (ruta) => ruta.fulfill({ status: 401, json: { mensaje: 'Sesión caducada' } }));
  await pagina.click('#nav-dashboard');
  await pagina.locator('#login-screen').waitFor({ state: 'visible' });
  assert.equal(await pagina.evaluate(() => localStorage.getItem('tavelo_token')), null);
  assert.ok(await pagina.isHidden('#app-content'));
  await pagina.close();
});
