// Password recovery through the e-mailed link, and account activation from an invitation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, iniciarSesion, api, tokenDe, URL_PAGINA, capturar } from './lib/harness.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

test('recovery: the link from the outbox sets a new password and the old one is refused', async () => {
  const email = 'vecino2@demo.test';
  const pagina = await entorno.nuevaPagina();
  await pagina.click('text=¿Olvidaste tu contraseña?');
  assert.equal(await pagina.textContent('#login-title'), 'Recuperar Contraseña');
  await pagina.fill('#recover-email', email);
  await pagina.click('#recover-form button[type="submit"]');
  await pagina.locator('#recover-success').waitFor({ state: 'visible' });
  assert.equal(await pagina.inputValue('#recover-email'), '');

  const correo = entorno.backEnd.bandejaDeSalida().filter((m) => m.para === email).at(-1);
  assert.ok(correo, 'a recovery message in the outbox');
  assert.ok(correo.enlace.startsWith(`${URL_PAGINA}?reset=`), correo.enlace);

  await pagina.goto(correo.enlace);
  assert.equal(await pagina.textContent('#login-title'), 'Nueva Contraseña');
  // Length first, then the confirmation.
  await pagina.fill('#reset-password', '12345');
  await pagina.fill('#reset-password-confirm', 'otra');
  await pagina.click('#reset-form button[type="submit"]');
  assert.equal(await pagina.textContent('#reset-error'), 'La contraseña debe tener al menos 6 caracteres.');
  await pagina.fill('#reset-password', 'nueva-clave-1');
  await pagina.click('#reset-form button[type="submit"]');
  assert.equal(await pagina.textContent('#reset-error'), 'Las contraseñas no coinciden.');
  await pagina.fill('#reset-password-confirm', 'nueva-clave-1');
  await pagina.click('#reset-form button[type="submit"]');
  await pagina.locator('.swal2-popup').waitFor();
  assert.equal(await pagina.textContent('.swal2-title'), '¡Contraseña Cambiada! 🔑');
  await pagina.click('.swal2-confirm');
  await pagina.locator('#login-form').waitFor({ state: 'visible' });
  assert.equal(new URL(pagina.url()).search, '');

  await iniciarSesion(pagina, email);
  await pagina.locator('#login-error').waitFor({ state: 'visible' });
  await iniciarSesion(pagina, email, 'nueva-clave-1');
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  assert.equal(await pagina.textContent('#user-name'), 'Luis Martín');
  await pagina.close();
});

async function codigoDeInvitacion(nombre) {
  const token = await tokenDe('admin@demo.test');
  const { datos } = await api('/vecinos', { token });
  const vecino = datos.find((v) => v.nombre === nombre);
  assert.ok(vecino?.registro_token, `${nombre} has an invitation code`);
  return vecino.registro_token;
}

test('invitation: activation, the welcome dialogs, the shell; the same link is refused afterwards', async () => {
  const codigo = await codigoDeInvitacion('Familia Pérez');
  const enlace = `${URL_PAGINA}?invite=${encodeURIComponent(codigo)}`;
  const pagina = await entorno.nuevaPagina();
  // An invitation link ends any stored session first.
  await pagina.evaluate(() => { localStorage.setItem('tavelo_token', 'x'); localStorage.setItem('tavelo_user', '{"nombre":"Otro","rol":"admin"}'); });
  await pagina.goto(enlace);
  assert.equal(await pagina.evaluate(() => localStorage.getItem('tavelo_token')), null);
  assert.equal(await pagina.textContent('#login-title'), 'Activar Cuenta');
  assert.ok(await pagina.isHidden('#login-footer'));
  await pagina.locator('#activation-info-text', { hasText: 'Datos de tu vivienda:' }).waitFor();
  assert.match(await pagina.textContent('#activation-info-text'), /Puerta:\s*4º D/);
  assert.equal(await pagina.inputValue('#activation-nombre'), 'Familia Pérez');
  assert.equal(await pagina.inputValue('#activation-email'), '', 'the placeholder address is not offered');

  await pagina.fill('#activation-email', 'perez@correo.test');
  await pagina.fill('#activation-password', 'clave-perez');
  await pagina.fill('#activation-password-confirm', 'clave-perez');
  await pagina.click('#activation-form button[type="submit"]');
  await pagina.locator('.swal2-title', { hasText: '¡Te damos la bienvenida a Tavelo! 🎉' }).waitFor();
  // A build without a tutorial address still shows the 16:9 frame the sentence speaks of.
  assert.ok(await pagina.isVisible('.swal2-html-container [title="Videotutorial Tavelo"]'));
  await capturar(pagina, 'bienvenida');
  await pagina.click('.swal2-confirm');
  // The add-to-home-screen step: the browser's own install offer when it made one, else the instructions.
  const paso = pagina.locator('.swal2-title', { hasText: /Guarda Tavelo en tu móvil 📱|¿Añadir Tavelo a tu móvil\/pantalla\?/ });
  await paso.waitFor();
  if ((await paso.textContent()).startsWith('Guarda')) await pagina.click('.swal2-confirm');
  else await pagina.click('.swal2-cancel');
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await pagina.locator('#toast-message', { hasText: '¡Cuenta activada con éxito! Bienvenido a Tavelo.' }).waitFor();
  assert.equal(await pagina.textContent('#user-name'), 'Familia Pérez');
  assert.equal(new URL(pagina.url()).search, '');
  await pagina.click('button[title="Cerrar sesión"]');

  await iniciarSesion(pagina, 'perez@correo.test', 'clave-perez');
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await pagina.click('button[title="Cerrar sesión"]');

  await pagina.goto(enlace);
  await pagina.locator('#activation-error').waitFor({ state: 'visible' });
  assert.ok(await pagina.isDisabled('#activation-form button[type="submit"]'));
  await pagina.click('#activation-form >> text=Volver al inicio de sesión');
  await pagina.locator('#login-form').waitFor({ state: 'visible' });
  assert.equal(new URL(pagina.url()).search, '');
  await pagina.close();
});

test('an invitation code with URL characters is sent encoded and refused cleanly', async () => {
  const pagina = await entorno.nuevaPagina();
  await pagina.goto(`${URL_PAGINA}?invite=${encodeURIComponent('abc&token=x#y')}`);
  await pagina.locator('#activation-error').waitFor({ state: 'visible' });
  assert.ok(await pagina.isDisabled('#activation-form button[type="submit"]'));
  await pagina.close();
});
