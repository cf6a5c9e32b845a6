// The profile as its users live it: contact data, password, avatar, the alert switches and the
// WhatsApp strip; the own activity and the board's table per period; the push opt-in with a
// local stand-in for the messaging library, and the push worker driven through the DevTools protocol.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarEntorno, api, tokenDe, API, URL_PAGINA, CONTRASENA_DEMO, capturar, esperarHasta } from './lib/harness.js';

const FOTO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web/public/logo_tavelo.png');
const ORIGEN = URL_PAGINA.replace(/\/$/, '');
const TOKEN_LOCAL = 'token-local-e2e-0123456789';

let entorno;
before(async () => {
  entorno = await iniciarEntorno();
  // The messaging library's stand-in: a fixed token for the worker's registration, and a way
  // to deliver a foreground message.
  await entorno.navegador.addInitScript((token) => {
    window.__TAVELO_MENSAJERIA__ = {
      manejadores: [],
      alRecibir(fn) { this.manejadores.push(fn); },
      emitir(mensaje) { this.manejadores.forEach((fn) => fn(mensaje)); },
      async obtenerToken(registro) { return registro?.active ? token : null; },
    };
  }, TOKEN_LOCAL);
});
after(async () => { await entorno?.cerrar(); });

const toast = (pagina, texto) => pagina.locator('#toast-message', { hasText: texto }).waitFor();

async function abrirPerfil(pagina) {
  const me = pagina.waitForResponse((r) => r.url() === `${API}/auth/me`);
  await pagina.click('[title="Mi perfil"]');
  await me;
  await pagina.locator('#form-update-perfil').waitFor({ state: 'visible' });
}

async function yo(email, password = CONTRASENA_DEMO) {
  return (await api('/auth/me', { token: await tokenDe(email, password) })).datos.usuario;
}

// Writes straight into the back end's database (entries older than what the API can make).
function sql(sentencia) {
  execFileSync('sqlite3', [path.join(entorno.backEnd.datos, 'tavelo.db'), sentencia]);
}

test('contact data: a refused save keeps the old values, an accepted one stays after a reload', async () => {
  const pagina = await entorno.paginaDe('vecino1@demo.test');
  await abrirPerfil(pagina);
  assert.equal(await pagina.inputValue('#perfil-input-telefono'), '600 555 666');

  await pagina.fill('#perfil-input-email', 'vecino2@demo.test');
  await pagina.click('#btn-save-perfil');
  await toast(pagina, 'Ese correo electrónico ya está registrado en otra cuenta');
  assert.equal(await pagina.inputValue('#perfil-input-email'), 'vecino1@demo.test');
  assert.equal((await yo('vecino1@demo.test')).email, 'vecino1@demo.test');

  await pagina.fill('#perfil-input-contacto', 'Marta Gómez');
  await pagina.fill('#perfil-input-telefono', '611 222 333');
  await pagina.click('#btn-save-perfil');
  await toast(pagina, 'Datos de contacto actualizados correctamente');
  assert.equal(await pagina.textContent('#btn-save-perfil'), 'Guardar Datos de Contacto');
  await capturar(pagina, 'perfil-datos');
  await pagina.reload();
  await abrirPerfil(pagina);
  assert.equal(await pagina.inputValue('#perfil-input-contacto'), 'Marta Gómez');
  assert.equal(await pagina.inputValue('#perfil-input-telefono'), '611 222 333');
  const u = await yo('vecino1@demo.test');
  assert.equal(u.nombre_contacto, 'Marta Gómez');
  assert.equal(u.telefono, '611 222 333');
  await pagina.close();
});

test('a resident cannot save the community alert switches: the switch goes back and says why', async () => {
  const pagina = await entorno.paginaDe('vecino1@demo.test');
  await abrirPerfil(pagina);
  await pagina.waitForFunction(() => document.getElementById('conf-notif-whatsapp-perfil').checked);
  const guardado = pagina.waitForResponse((r) => r.url() === `${API}/configuracion` && r.request().method() === 'PUT');
  await pagina.click('#conf-notif-whatsapp-perfil');
  assert.equal((await guardado).status(), 403);
  await toast(pagina, 'Solo la junta de la comunidad puede cambiar las alertas de la comunidad');
  assert.ok(await pagina.isChecked('#conf-notif-whatsapp-perfil'));
  await pagina.close();
});

test('after a password change only the new password signs in', async () => {
  const pagina = await entorno.paginaDe('presidente@demo.test');
  await abrirPerfil(pagina);
  await pagina.fill('#pass-actual', 'no-es-esta');
  await pagina.fill('#pass-nueva', 'nueva-clave-1');
  await pagina.fill('#pass-nueva-confirm', 'nueva-clave-1');
  await pagina.click('#btn-save-pass');
  await toast(pagina, 'La contraseña actual no es correcta');
  await pagina.fill('#pass-actual', CONTRASENA_DEMO);
  await pagina.fill('#pass-nueva', '12345');
  await pagina.fill('#pass-nueva-confirm', '12345');
  await pagina.click('#btn-save-pass');
  await toast(pagina, '6 caracteres');
  // Six blanks would be a password that sign-in cannot take.
  await pagina.fill('#pass-nueva', '      ');
  await pagina.fill('#pass-nueva-confirm', '      ');
  await pagina.click('#btn-save-pass');
  await toast(pagina, 'La contraseña no puede estar en blanco.');
  await pagina.fill('#pass-nueva', 'nueva-clave-1');
  await pagina.fill('#pass-nueva-confirm', 'nueva-clave-1');
  await pagina.click('#btn-save-pass');
  await toast(pagina, 'Contraseña actualizada correctamente');
  assert.equal(await pagina.inputValue('#pass-actual'), '');
  assert.equal(await pagina.textContent('#btn-save-pass'), ' Actualizar Contraseña');
  const antigua = await api('/auth/login', { metodo: 'POST', json: { email: 'presidente@demo.test', password: CONTRASENA_DEMO } });
  assert.equal(antigua.status, 401);
  await tokenDe('presidente@demo.test', 'nueva-clave-1');
  await pagina.close();
});

test('the avatar shows in the header after a reload; a text file named .png is refused', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  await abrirPerfil(pagina);
  await pagina.setInputFiles('#input-avatar', { name: 'foto.png', mimeType: 'image/png', buffer: Buffer.from('no soy una imagen') });
  await toast(pagina, 'no es una imagen');
  assert.equal(await pagina.locator('#user-avatar-container img').count(), 0);
  await pagina.setInputFiles('#input-avatar', FOTO);
  await toast(pagina, 'Foto de perfil actualizada');
  await pagina.reload();
  const img = pagina.locator('#user-avatar-container img');
  await img.waitFor();
  assert.match(await img.getAttribute('src'), /^http:\/\/127\.0\.0\.1:8787\/uploads\/[0-9a-f]+\.png$/);
  assert.ok(await img.evaluate((el) => el.complete && el.naturalWidth > 0));
  await capturar(pagina, 'perfil-avatar');
  await pagina.close();
});

test('the WhatsApp strip: dismissed for the window, back in a new one, never for a user with a phone and alerts on', async () => {
  const pagina = await entorno.paginaDe('vecino2@demo.test');
  const franja = pagina.locator('#prompt-whatsapp-notification');
  await franja.waitFor({ state: 'visible' });
  await capturar(pagina, 'muro-franja-whatsapp');
  await pagina.click('#prompt-whatsapp-notification >> text=Más tarde');
  assert.ok(await franja.isHidden());
  await Promise.all([pagina.waitForResponse((r) => r.url() === `${API}/actividad/reciente`), pagina.reload()]);
  await pagina.waitForTimeout(300);
  assert.ok(await franja.isHidden());
  await pagina.close();

  // "Activar WhatsApp" leads to the phone field.
  const otra = await entorno.paginaDe('vecino2@demo.test');
  await otra.locator('#prompt-whatsapp-notification').waitFor({ state: 'visible' });
  await otra.click('#prompt-whatsapp-notification >> text=Activar WhatsApp');
  await otra.waitForFunction(() => document.activeElement?.id === 'perfil-input-telefono');
  await otra.close();

  const conTelefono = await entorno.paginaDe('vecino1@demo.test');
  await conTelefono.waitForFunction(() => document.getElementById('conf-notif-whatsapp-perfil').checked);
  await conTelefono.waitForTimeout(300);
  assert.ok(await conTelefono.locator('#prompt-whatsapp-notification').isHidden());
  await conTelefono.close();
});

async function crearIncidencia(token, titulo) {
  const formulario = new FormData();
  formulario.append('titulo', titulo);
  formulario.append('descripcion', 'Desde la prueba del perfil');
  const r = await fetch(`${API}/incidencias`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: formulario });
  assert.equal(r.status, 201);
}

async function crearReserva(token) {
  const admin = await tokenDe('admin@demo.test');
  const horarios = ['lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo']
    .map((dia) => ({ dia, activo: true, tramos: [{ inicio: '08:00', fin: '22:00' }] }));
  const instalacion = await api('/instalaciones', {
    metodo: 'POST', token: admin,
    json: { nombre: 'Sala Perfil', duracion_minutos: 60, limite_reservas: 5, periodo_limite: 'semana', normas: '', horarios },
  });
  assert.equal(instalacion.status, 201, JSON.stringify(instalacion.datos));
  const d = new Date();
  d.setDate(d.getDate() + 2);
  const fecha = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const r = await api('/reservas', { metodo: 'POST', token, json: { instalacion: 'Sala Perfil', fecha, hora_inicio: '10:00', hora_fin: '11:00' } });
  assert.equal(r.status, 201, JSON.stringify(r.datos));
}

test('a resident\'s activity: own timeline and summary, and the board\'s table per period', async () => {
  const v2 = await yo('vecino2@demo.test');
  const token = await tokenDe('vecino2@demo.test');
  sql(`DELETE FROM actividad_log WHERE usuario_id = ${v2.id}`);
  await crearIncidencia(token, 'Ascensor parado');
  await crearReserva(token);
  // A vote: the timeline names the poll, never the option chosen.
  const sondeo = new FormData();
  sondeo.append('titulo', 'Pintar la fachada');
  sondeo.append('opciones', JSON.stringify(['Blanco roto', 'Gris claro']));
  const creado = await fetch(`${API}/votaciones`, { method: 'POST', headers: { Authorization: `Bearer ${await tokenDe('admin@demo.test')}` }, body: sondeo });
  assert.equal(creado.status, 201);
  const abierta = (await api('/votaciones', { token })).datos.find((v) => v.titulo === 'Pintar la fachada');
  const opcion = 'Gris claro';
  assert.equal((await api(`/votaciones/${abierta.id}/votar`, { metodo: 'POST', token, json: { opcion } })).status, 201);
  // A booking 45 days old: counted in the quarter, not in the month.
  sql(`INSERT INTO actividad_log (comunidad_id, usuario_id, tipo, titulo, estado, fecha, publica)
       VALUES (${v2.comunidad_id}, ${v2.id}, 'reserva', 'Pádel', 'confirmada', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-45 days'), 1)`);

  const pagina = await entorno.paginaDe('vecino2@demo.test');
  await abrirPerfil(pagina);
  await pagina.click('#tab-perfil-actividad');
  const timeline = pagina.locator('#timeline-mi-actividad');
  await timeline.locator('text=Ascensor parado').waitFor();
  assert.ok(await pagina.isHidden('#panel-perfil-datos'));
  const texto = await timeline.innerText();
  for (const parte of ['INCIDENCIA REPORTADA', 'Ascensor parado', 'RESERVA REALIZADA', 'Sala Perfil', 'PARTICIPACIÓN EN SONDEO', abierta.titulo, 'Pádel']) {
    assert.ok(texto.toUpperCase().includes(parte.toUpperCase()), `${parte} in ${texto}`);
  }
  assert.ok(!texto.includes(opcion));
  const resumen = await pagina.locator('#actividad-resumen').innerText();
  assert.match(resumen.replace(/\s+/g, ' '), /Incidencias 1 Sondeos 1 Reservas 2 Consultas 0 Anuncios 0/);
  assert.equal(await pagina.textContent('#actividad-nombre'), 'Luis Martín');
  await capturar(pagina, 'perfil-actividad');
  await pagina.close();

  const junta = await entorno.paginaDe('admin@demo.test');
  const fila = () => junta.locator('#tabla-actividad-vecinos tr', { hasText: 'Luis Martín' });
  const celdas = async () => (await fila().locator('td').allInnerTexts()).slice(1, 5).map(Number);
  await junta.click('#nav-actividad-admin');
  await fila().waitFor();
  assert.deepEqual(await celdas(), [1, 1, 1, 0]);
  assert.equal(await fila().locator('td').nth(6).innerText(), 'Activo');
  // Every resident is listed, the one with a pending invitation too, with zeros; its placeholder
  // address is no address to show (the directory hides it too).
  const pendiente = (await api('/vecinos', { token: await tokenDe('admin@demo.test') })).datos.find((v) => v.email?.endsWith('@sin-email.tavelo.invalid'));
  assert.ok(pendiente, 'the demo has a resident with a pending invitation');
  const filaPendiente = junta.locator('#tabla-actividad-vecinos tr', { hasText: pendiente.nombre });
  const lineaPendiente = await filaPendiente.first().locator('td').first().locator('p').nth(1).innerText();
  assert.ok(lineaPendiente.includes(pendiente.piso) && !lineaPendiente.includes('@'), lineaPendiente);
  assert.equal(await junta.locator('#tabla-actividad-vecinos', { hasText: 'sin-email' }).count(), 0);
  await capturar(junta, 'actividad-vecinal');
  const trimestre = junta.waitForResponse((r) => r.url() === `${API}/actividad/admin?period=90d`);
  await junta.selectOption('#filtro-periodo-actividad', '90d');
  await trimestre;
  await junta.waitForFunction(() => document.querySelector('#tabla-actividad-vecinos tr td') && !document.body.innerText.includes('Cargando...'));
  assert.deepEqual(await celdas(), [1, 1, 2, 0]);

  await fila().click();
  const detalle = junta.locator('#timeline-detalle-vecino');
  await detalle.locator('text=Ascensor parado').waitFor();
  assert.match(await junta.textContent('#detalle-vecino-nombre'), /Luis Martín/);
  await capturar(junta, 'actividad-detalle');
  await junta.click('#panel-detalle-vecino button[aria-label="Cerrar"]');
  assert.ok(await junta.isHidden('#panel-detalle-vecino'));
  await junta.close();
});

// The push worker's registration id, through the DevTools protocol: the one whose version is
// activated (an earlier page may have left an older registration behind).
async function registroDelTrabajador(pagina) {
  const cdp = await pagina.context().newCDPSession(pagina);
  const borradas = new Set();
  const activas = new Set();
  cdp.on('ServiceWorker.workerRegistrationUpdated', ({ registrations }) => {
    for (const r of registrations) if (r.isDeleted) borradas.add(r.registrationId);
  });
  cdp.on('ServiceWorker.workerVersionUpdated', ({ versions }) => {
    for (const v of versions) if (v.status === 'activated' && v.scriptURL === `${ORIGEN}/sw.js`) activas.add(v.registrationId);
  });
  await cdp.send('ServiceWorker.enable');
  const registrationId = await esperarHasta(() => [...activas].filter((id) => !borradas.has(id)).at(-1));
  if (registrationId === undefined) throw new Error('no active push worker');
  return { cdp, registrationId };
}

test('push: the opt-in granted stores the token, denied sends nothing; the worker shows JSON, text and empty pushes', async () => {
  await entorno.navegador.grantPermissions(['notifications'], { origin: ORIGEN });
  const pagina = await entorno.paginaDe('vecino2@demo.test');
  await pagina.evaluate(() => navigator.serviceWorker.ready);
  await abrirPerfil(pagina);
  // Granted already, so the profile does not offer it; the opt-in still runs when called.
  assert.ok(await pagina.isHidden('#prompt-push-notification'));
  const guardado = pagina.waitForResponse((r) => r.url() === `${API}/auth/perfil/fcm-token`);
  await pagina.evaluate(() => window.requestPushPermission());
  assert.equal((await guardado).status(), 200);
  await toast(pagina, '¡Notificaciones activadas con éxito!');
  assert.deepEqual((await yo('vecino2@demo.test')).push_subscription, { activated: true, fcm_token: TOKEN_LOCAL });
  const guardadoLocal = await pagina.evaluate(() => JSON.parse(localStorage.getItem('tavelo_user')).push_subscription);
  assert.deepEqual(guardadoLocal, { activated: true, fcm_token: TOKEN_LOCAL });
  const vecinos = (await api('/vecinos', { token: await tokenDe('admin@demo.test') })).datos;
  assert.deepEqual(vecinos.find((v) => v.email === 'vecino2@demo.test').push_subscription, { activated: true });

  // A message while the page is open is a toast.
  await pagina.evaluate(() => window.__TAVELO_MENSAJERIA__.emitir({ notification: { title: 'Junta', body: 'Reunión el lunes' } }));
  await toast(pagina, 'Junta: Reunión el lunes');

  const { cdp, registrationId } = await registroDelTrabajador(pagina);
  const casos = [
    { data: JSON.stringify({ titulo: 'Nueva incidencia', mensaje: 'Ascensor parado', url: '/?tab=incidencias' }), titulo: 'Nueva incidencia', cuerpo: 'Ascensor parado', url: '/?tab=incidencias' },
    { data: 'Texto sin formato', titulo: 'Tavelo', cuerpo: 'Texto sin formato', url: '/' },
    { data: '', titulo: 'Tavelo', cuerpo: 'Nueva notificación vecinal', url: '/' },
  ];
  for (const caso of casos) {
    await cdp.send('ServiceWorker.deliverPushMessage', { origin: `${ORIGEN}/`, registrationId, data: caso.data });
    const mostrada = await esperarHasta(() => pagina.evaluate(async () => {
      const lista = await (await navigator.serviceWorker.ready).getNotifications();
      if (lista.length === 0) return null;
      const n = lista[0];
      lista.forEach((x) => x.close());
      return { titulo: n.title, cuerpo: n.body, url: n.data?.url };
    }));
    assert.deepEqual(mostrada, { titulo: caso.titulo, cuerpo: caso.cuerpo, url: caso.url }, caso.data);
  }
  await pagina.close();

  // Denied: the denial toast, and nothing reaches the back end.
  await entorno.navegador.clearPermissions();
  const negada = await entorno.paginaDe('vecino1@demo.test');
  const cdpNegada = await negada.context().newCDPSession(negada);
  await cdpNegada.send('Browser.setPermission', { permission: { name: 'notifications' }, setting: 'denied', origin: ORIGEN });
  const enviados = [];
  negada.on('request', (r) => { if (r.url().includes('/auth/perfil/fcm-token')) enviados.push(r.url()); });
  await abrirPerfil(negada);
  await negada.evaluate(() => window.requestPushPermission());
  await toast(negada, 'Permiso de notificaciones denegado. Actívalo en los ajustes de tu navegador.');
  assert.deepEqual(enviados, []);
  assert.equal((await yo('vecino1@demo.test')).push_subscription, null);
  await negada.close();
});

test('push offer in the profile: shown while the browser has not asked, hidden for good after "Ahora no"', async () => {
  await entorno.navegador.clearPermissions();
  const pagina = await entorno.paginaDe('vecino1@demo.test');
  const cdp = await pagina.context().newCDPSession(pagina);
  await cdp.send('Browser.resetPermissions');
  await abrirPerfil(pagina);
  const oferta = pagina.locator('#prompt-push-notification');
  await oferta.waitFor({ state: 'visible' });
  await capturar(pagina, 'perfil-oferta-push');
  await pagina.click('#prompt-push-notification >> text=Ahora no');
  assert.ok(await oferta.isHidden());
  assert.equal(await pagina.evaluate(() => localStorage.getItem('dismissed_push_prompt')), 'true');
  await pagina.click('#tab-perfil-actividad');
  await pagina.click('#tab-perfil-datos');
  await pagina.waitForTimeout(200);
  assert.ok(await oferta.isHidden());
  await pagina.close();
});
