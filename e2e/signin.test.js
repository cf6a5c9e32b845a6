// Login, the remembered e-mail, and the stored session across reloads, refusals and outages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, iniciarSesion, api, URL_PAGINA, esperarHasta } from './lib/harness.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

const VECINO = 'vecino1@demo.test';

async function esperarShell(pagina) {
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
}

test('a wrong password shows the back end\'s message; the right one opens the shell', async () => {
  const pagina = await entorno.nuevaPagina();
  const refusal = await api('/auth/login', { metodo: 'POST', json: { email: VECINO, password: 'incorrecta' } });
  assert.equal(refusal.status, 401);
  assert.ok(refusal.datos.mensaje);

  await iniciarSesion(pagina, VECINO, 'incorrecta');
  await pagina.locator('#login-error').waitFor({ state: 'visible' });
  assert.equal(await pagina.textContent('#login-error'), refusal.datos.mensaje);
  assert.ok(await pagina.isHidden('#app-content'));

  await iniciarSesion(pagina, VECINO);
  await esperarShell(pagina);
  assert.ok(await pagina.isHidden('#login-screen'));
  assert.equal(await pagina.textContent('#user-name'), 'Familia Gómez');
  assert.equal(await pagina.textContent('#user-role'), 'Vecino (2º B)');
  assert.equal(await pagina.textContent('#user-initials'), 'FG');
  assert.ok(await pagina.isHidden('#sidebar-admin-section'));
  await pagina.close();
});

test('"Recordar mi email" survives a logout and a reload; the password does not, nor an e-mail not remembered', async () => {
  const pagina = await entorno.nuevaPagina();
  await pagina.check('#check-recordarme');
  await iniciarSesion(pagina, VECINO);
  await esperarShell(pagina);
  const token = await pagina.evaluate(() => localStorage.getItem('tavelo_token'));
  assert.equal((await api('/auth/me', { token })).status, 200);
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-screen').waitFor({ state: 'visible' });
  // The sign-out ended the session on the server too (the page did not wait for it).
  await esperarHasta(async () => (await api('/auth/me', { token })).status === 401);
  assert.equal((await api('/auth/me', { token })).status, 401);
  assert.equal(await pagina.inputValue('#email'), VECINO);
  assert.equal(await pagina.inputValue('#password'), '');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('tavelo_token')), null);

  await pagina.reload();
  assert.equal(await pagina.inputValue('#email'), VECINO);
  assert.ok(await pagina.isChecked('#check-recordarme'));

  // Signing in with the box unchecked forgets it.
  await pagina.uncheck('#check-recordarme');
  await iniciarSesion(pagina, VECINO);
  await esperarShell(pagina);
  assert.equal(await pagina.evaluate(() => localStorage.getItem('tavelo_remember_email')), null);
  await pagina.click('button[title="Cerrar sesión"]');
  await pagina.locator('#login-screen').waitFor({ state: 'visible' });
  assert.equal(await pagina.inputValue('#email'), '');
  assert.ok(!(await pagina.isChecked('#check-recordarme')));
  await pagina.close();
});

test('a reload keeps the session; a token the back end no longer knows goes back to the login screen', async () => {
  const pagina = await entorno.nuevaPagina();
  await iniciarSesion(pagina, VECINO);
  await esperarShell(pagina);
  await pagina.reload();
  await esperarShell(pagina);
  assert.equal(await pagina.textContent('#user-name'), 'Familia Gómez');

  await pagina.evaluate(() => localStorage.setItem('tavelo_token', 'a'.repeat(64)));
  await pagina.reload();
  await pagina.waitForFunction(() => localStorage.getItem('tavelo_user') === null);
  assert.ok(await pagina.isVisible('#login-screen'));
  assert.ok(await pagina.isHidden('#app-content'));
  assert.equal(await pagina.evaluate(() => localStorage.getItem('tavelo_token')), null);
  await pagina.close();
});

test('with the back end stopped the shell opens with the stored user', async () => {
  const pagina = await entorno.nuevaPagina();
  await iniciarSesion(pagina, VECINO);
  await esperarShell(pagina);
  await entorno.backEnd.detener();
  try {
    await pagina.goto(URL_PAGINA);
    await esperarShell(pagina);
    assert.equal(await pagina.textContent('#user-name'), 'Familia Gómez');
    assert.ok(await pagina.evaluate(() => localStorage.getItem('tavelo_token')));

    // Signing in while it is down says so on the login screen.
    await pagina.click('button[title="Cerrar sesión"]');
    await iniciarSesion(pagina, VECINO);
    await pagina.locator('#login-error').waitFor({ state: 'visible' });
    assert.equal(await pagina.textContent('#login-error'), 'No se pudo conectar con el servidor');
  } finally {
    await entorno.backEnd.iniciar();
  }
  await pagina.close();
});
