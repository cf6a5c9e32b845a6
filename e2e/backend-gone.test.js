// With the back end gone, every view that lists records says so inside the view (never a spinner
// for ever, never an empty list), and opening the view again once it is back reads again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { iniciarEntorno, esperarHasta } from './lib/harness.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

// tab -> the box that shows its records; the operator's back office is listed apart.
const DEL_ADMINISTRADOR = {
  vecinos: '#vecinos-lista-container',
  'recibos-saas': '#saas-page-tbody',
  reservas: '#contenedor-instalaciones-reservas',
  anuncios: '#anuncios-container',
  'instalaciones-admin': '#admin-instalaciones-list',
  votaciones: '#view-votaciones-content',
  consultas: '#consultas-container',
  avisos: '#contenedor-avisos',
  incidencias: '#contenedor-incidencias',
  documentos: '#contenedor-documentos',
  'actividad-admin': '#tabla-actividad-vecinos',
};
const DEL_OPERADOR = { 'master-comunidades': '#contenedor-master-comunidades' };

const ERROR = 'Error de conexión';

async function abrir(pagina, tab) {
  await pagina.click(`#nav-${tab}`);
  await pagina.locator(`#view-${tab}`).waitFor({ state: 'visible' });
}

// The view's box ends showing the error (visible, inside the box), not a spinner nor a list.
async function muestraError(pagina, caja) {
  await pagina.locator(caja).getByText(ERROR, { exact: true }).first().waitFor();
  assert.ok(!/Cargando|No hay/.test(await pagina.locator(caja).innerText()), `${caja}: ${await pagina.locator(caja).innerText()}`);
}

// Records (or the view's own "no records" text) in place of the error and of the loading state.
async function muestraRegistros(pagina, caja) {
  const listo = await esperarHasta(async () => {
    const texto = await pagina.locator(caja).innerText();
    return texto.trim() !== '' && !texto.includes(ERROR) && !/Cargando/.test(texto);
  });
  assert.ok(listo, `${caja}: ${await pagina.locator(caja).innerText()}`);
}

test('with the back end stopped every view shows the error inside it; opened again once it is back, it reads again', async () => {
  const admin = await entorno.paginaDe('admin@demo.test');
  const operador = await entorno.paginaDe('operador@demo.test');
  await entorno.backEnd.detener();

  for (const [tab, caja] of Object.entries(DEL_ADMINISTRADOR)) {
    await abrir(admin, tab);
    await muestraError(admin, caja);
  }
  await abrir(operador, 'master-comunidades');
  await muestraError(operador, DEL_OPERADOR['master-comunidades']);
  // Sub-tabs drawn from the same load say it too instead of an empty list.
  await operador.click('#master-tab-btn-vencimientos');
  await muestraError(operador, '#contenedor-master-vencimientos');
  await operador.click('#master-tab-btn-comunidades');
  if (process.env.TAVELO_CAPTURAS) {
    fs.mkdirSync(process.env.TAVELO_CAPTURAS, { recursive: true });
    for (const tab of ['vecinos', 'reservas', 'recibos-saas', 'votaciones']) {
      await abrir(admin, tab);
      await muestraError(admin, DEL_ADMINISTRADOR[tab]);
      // The view fades in: the picture waits for it.
      await admin.locator(`#view-${tab}`).evaluate((v) => Promise.all(v.getAnimations().map((a) => a.finished)));
      await admin.screenshot({ path: `${process.env.TAVELO_CAPTURAS}/${tab}.png` });
    }
    await operador.screenshot({ path: `${process.env.TAVELO_CAPTURAS}/master-comunidades.png` });
  }

  await entorno.backEnd.iniciar();
  for (const [tab, caja] of Object.entries(DEL_ADMINISTRADOR)) {
    await abrir(admin, 'dashboard');
    await abrir(admin, tab);
    await muestraRegistros(admin, caja);
  }
  await abrir(operador, 'master-comunidades');
  await muestraRegistros(operador, DEL_OPERADOR['master-comunidades']);
  await operador.click('#master-tab-btn-vencimientos');
  await muestraRegistros(operador, '#contenedor-master-vencimientos');
  await admin.close();
  await operador.close();
});
