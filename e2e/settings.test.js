// Community settings as the board keeps them: saving the general data and the balance, the
// refusal of a resident's save, and the building photo.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarEntorno, api, tokenDe, API, capturar } from './lib/harness.js';

const FOTO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web/public/logo_tavelo.png');

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const entrar = (email) => entorno.paginaDe(email);

// Opens the settings view and waits until its record is in the form.
async function abrirAjustes(pagina) {
  const cargada = pagina.waitForResponse((r) => r.url() === `${API}/configuracion` && r.request().method() === 'GET');
  await pagina.click('#nav-configuracion');
  await cargada;
  await pagina.waitForFunction(() => document.getElementById('conf-nombre').value !== '');
}

const toast = (pagina, texto) => pagina.locator('#toast-message', { hasText: texto }).waitFor();

async function configuracion(email = 'admin@demo.test') {
  return (await api('/configuracion', { token: await tokenDe(email) })).datos;
}

test('an administrator saves name, CIF, a balance with decimals and its date; header and wall show them', async () => {
  const antes = await configuracion();
  const pagina = await entrar('admin@demo.test');
  await abrirAjustes(pagina);
  await capturar(pagina, 'ajustes-datos');
  await pagina.fill('#conf-nombre', 'Comunidad Los Olivos Norte');
  await pagina.fill('#conf-cif', 'H28999999');
  await pagina.click('#subnav-economia');
  assert.ok(await pagina.isHidden('#datos-generales'));
  await pagina.fill('#conf-saldo', '12345.50');
  await pagina.fill('#conf-fecha-saldo', '2025-06-30');
  await capturar(pagina, 'ajustes-economia');
  await pagina.click('#btn-save-config');
  await toast(pagina, 'Configuración guardada correctamente');
  assert.equal(await pagina.textContent('#btn-save-config'), ' Guardar Cambios');
  assert.equal(await pagina.textContent('#header-community-name'), 'Comunidad Los Olivos Norte');
  assert.equal(await pagina.textContent('#header-community-cif'), 'CIF: H28999999');
  await pagina.click('#subnav-notificaciones');
  assert.ok(await pagina.isChecked('#conf-push-avisos'));
  await capturar(pagina, 'ajustes-notificaciones');

  const despues = await configuracion();
  assert.equal(despues.nombre, 'Comunidad Los Olivos Norte');
  assert.equal(despues.cif, 'H28999999');
  assert.equal(Number(despues.saldo_cuenta), 12345.5);
  assert.match(despues.fecha_saldo, /^2025-06-30/);
  // What the form did not touch is written back as it was.
  assert.equal(despues.direccion, antes.direccion);
  assert.deepEqual(despues.configuracion.instalaciones, antes.configuracion.instalaciones);

  await pagina.reload();
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await pagina.locator('#display-saldo-muro', { hasText: '12.345,50 €' }).waitFor();
  assert.equal((await pagina.textContent('#display-fecha-saldo-muro')).trim(), 'Actualizado el 30/06/2025');
  await pagina.locator('#header-community-name', { hasText: 'Comunidad Los Olivos Norte' }).waitFor();
  assert.equal(await pagina.textContent('#header-community-cif'), 'CIF: H28999999');
  await capturar(pagina, 'muro-saldo');
  await pagina.close();
});

test('a resident\'s save is refused and changes nothing', async () => {
  const antes = await configuracion();
  const token = await tokenDe('vecino1@demo.test');
  const leido = await api('/configuracion', { token });
  assert.equal(leido.status, 200);
  const put = await api('/configuracion', { metodo: 'PUT', token, json: { ...leido.datos, nombre: 'Tomada', saldo_cuenta: 0 } });
  assert.equal(put.status, 403);
  assert.ok(put.datos.mensaje);
  assert.deepEqual(await configuracion(), antes);

  const pagina = await entrar('vecino1@demo.test');
  assert.ok(await pagina.isHidden('#nav-configuracion'));
  await pagina.evaluate(() => window.switchTab('configuracion'));
  assert.equal(await pagina.evaluate(() => document.querySelector('.view-section.active').id), 'view-dashboard');
  await pagina.close();
});

test('the building photo: a real PNG is shown, a renamed text file is refused with the server\'s message, removal', async () => {
  const pagina = await entrar('presidente@demo.test');
  await abrirAjustes(pagina);

  await pagina.setInputFiles('#input-foto-inmueble', FOTO);
  await toast(pagina, 'Foto del inmueble actualizada');
  const img = pagina.locator('#conf-foto-preview img');
  await pagina.waitForFunction(() => document.querySelector('#conf-foto-preview img')?.naturalWidth === 1185);
  assert.match(await img.getAttribute('src'), /^http:\/\/127\.0\.0\.1:8787\/uploads\/[0-9a-f]{32}\.png$/);
  assert.ok(await pagina.isVisible('#btn-eliminar-foto-inmueble'));
  const guardada = (await configuracion()).configuracion.foto_inmueble;
  assert.ok(guardada);
  await capturar(pagina, 'ajustes-foto');

  // A text file under an image's name: the back end looks at the content.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavelo-foto-'));
  const falsa = path.join(dir, 'edificio.png');
  fs.writeFileSync(falsa, 'esto no es una imagen\n');
  const formulario = new FormData();
  formulario.append('foto', new Blob([fs.readFileSync(falsa)], { type: 'image/png' }), 'edificio.png');
  const directa = await fetch(`${API}/configuracion/foto`, { method: 'POST', headers: { Authorization: `Bearer ${await tokenDe('presidente@demo.test')}` }, body: formulario });
  assert.equal(directa.status, 400);
  const { mensaje } = await directa.json();
  await pagina.setInputFiles('#input-foto-inmueble', falsa);
  await toast(pagina, mensaje);
  assert.equal((await configuracion()).configuracion.foto_inmueble, guardada);
  assert.ok(await img.isVisible());
  fs.rmSync(dir, { recursive: true, force: true });

  let pregunta = '';
  pagina.once('dialog', (d) => { pregunta = d.message(); d.dismiss(); });
  await pagina.click('#btn-eliminar-foto-inmueble');
  assert.equal(pregunta, '¿Estás seguro de que deseas eliminar la foto del inmueble?');
  assert.ok(await img.isVisible());

  pagina.once('dialog', (d) => d.accept());
  await pagina.click('#btn-eliminar-foto-inmueble');
  await toast(pagina, 'Foto del inmueble eliminada');
  assert.equal(await img.count(), 0);
  assert.ok(await pagina.isHidden('#btn-eliminar-foto-inmueble'));
  assert.equal((await configuracion()).configuracion.foto_inmueble, null);
  await pagina.close();
});
