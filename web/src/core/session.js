// Sign-in: login, password recovery and reset, invitation activation, logout and the profile
// refresh. The card of the sign-in overlay shows one form at a time.
import { ajustes } from './config.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION_LOGIN, TEXTO_SIN_CONEXION_SUBIDA } from './api.js';
import { estadoApp, guardarSesion, guardarUsuario, borrarSesion, CLAVE_EMAIL_RECORDADO } from './store.js';
import { mostrarApp, mostrarLogin, limpiarDireccion } from './screens.js';
import { actualizarInterfazUsuario, limpiarCabecera } from './header.js';
import { esJunta } from './roles.js';
import { mostrarMensaje } from './toast.js';
import { abrirDialogo, estiloDialogo } from './dialogs.js';
import { mostrarBienvenida, ofrecerAccesoDirecto } from './onboarding.js';
import { trasIniciarSesion } from './ganchos.js';
import { limpiarAlCerrarSesion } from './limpieza.js';
import { sinEnvioDoble } from './envio.js';
import { esEmailProvisional } from './correo.js';
export { alCerrarSesion } from './limpieza.js';
import { $ } from './dom.js';

function mostrarError(id, texto) {
  const el = $(id);
  el.textContent = texto;
  el.classList.remove('hidden');
}

const ocultar = (id) => $(id)?.classList.add('hidden');
const mostrar = (id) => $(id)?.classList.remove('hidden');

// Both the new password and the activation ask for the back end's rule (six characters, an
// emoji counting as one, and not blanks alone: sign-in takes a blank password for none), then
// the repetition; length first.
export function comprobarContrasena(password, confirmacion) {
  if ([...password].length < 6) return 'La contraseña debe tener al menos 6 caracteres.';
  if (/^[ \t\r\n]*$/.test(password)) return 'La contraseña no puede estar en blanco.';
  if (password !== confirmacion) return 'Las contraseñas no coinciden.';
  return null;
}

// ---- card states ----

const FORMULARIOS = ['login-form', 'recover-form', 'reset-form', 'activation-form'];

// The demonstration account (demo builds only) goes with the login form and no other card.
function mostrarPieDemo() {
  const conLogin = !$('login-form')?.classList.contains('hidden');
  $('login-footer')?.classList.toggle('hidden', !conLogin || !ajustes.demo);
}

function mostrarTarjeta(formulario, titulo, subtitulo) {
  for (const id of FORMULARIOS) $(id)?.classList.toggle('hidden', id !== formulario);
  $('login-title').textContent = titulo;
  $('login-subtitle').textContent = subtitulo;
  mostrarPieDemo();
}

const tarjetaLogin = () => mostrarTarjeta('login-form', 'Bienvenido', 'Accede a tu comunidad de vecinos');

export function mostrarFormularioRecuperar() {
  mostrarTarjeta('recover-form', 'Recuperar Contraseña', 'Introduce tu email para recibir un enlace de recuperación');
  ocultar('recover-error');
  ocultar('recover-success');
}

export const cancelarRecuperar = tarjetaLogin;

export function mostrarFormularioRestablecer(token) {
  mostrarTarjeta('reset-form', 'Nueva Contraseña', 'Configura tu nueva contraseña de acceso');
  $('reset-token').value = token;
  ocultar('reset-error');
}

export function cancelarRestablecer() {
  limpiarDireccion();
  tarjetaLogin();
}

export function cancelarActivacion() {
  limpiarDireccion();
  window.location.reload();
}

// ---- after a sign-in ----

// What the views load after a sign-in is wired by the composition root.
function entrarEnLaApp() {
  mostrarApp();
  actualizarInterfazUsuario();
  cargarPerfilUsuario();
  trasIniciarSesion.avisar();
}

// ---- login ----

export async function handleLogin(evento) {
  evento.preventDefault();
  const email = $('email').value;
  const password = $('password').value;
  ocultar('login-error');
  try {
    const respuesta = await llamarApi('/auth/login', { metodo: 'POST', json: { email, password }, sinToken: true });
    const datos = await respuesta.json();
    if (!respuesta.ok) {
      mostrarError('login-error', mensajeDe(datos, 'Error al iniciar sesión'));
      return;
    }
    if ($('check-recordarme').checked) localStorage.setItem(CLAVE_EMAIL_RECORDADO, email);
    else localStorage.removeItem(CLAVE_EMAIL_RECORDADO);
    guardarSesion(datos.token, datos.usuario);
    entrarEnLaApp();
  } catch (error) {
    console.error('Error:', error);
    mostrarError('login-error', TEXTO_SIN_CONEXION_LOGIN);
  }
}

// ---- password recovery ----

export async function handleRecuperarPassword(evento) {
  evento.preventDefault();
  const email = $('recover-email').value;
  ocultar('recover-error');
  ocultar('recover-success');
  try {
    const respuesta = await llamarApi('/auth/recuperar-password', { metodo: 'POST', json: { email }, sinToken: true });
    const datos = await respuesta.json();
    if (respuesta.ok) {
      $('recover-success').textContent = mensajeDe(datos, '');
      mostrar('recover-success');
      $('recover-email').value = '';
    } else {
      mostrarError('recover-error', mensajeDe(datos, 'Error al solicitar recuperación'));
    }
  } catch (error) {
    console.error('Error:', error);
    mostrarError('recover-error', TEXTO_SIN_CONEXION_LOGIN);
  }
}

export async function handleRestablecerPassword(evento) {
  evento.preventDefault();
  const token = $('reset-token').value;
  const password = $('reset-password').value;
  ocultar('reset-error');
  const problema = comprobarContrasena(password, $('reset-password-confirm').value);
  if (problema) {
    mostrarError('reset-error', problema);
    return;
  }
  try {
    const respuesta = await llamarApi('/auth/restablecer-password', { metodo: 'POST', json: { token, password }, sinToken: true });
    const datos = await respuesta.json();
    if (!respuesta.ok) {
      mostrarError('reset-error', mensajeDe(datos, 'Error al cambiar la contraseña.'));
      return;
    }
    await abrirDialogo({
      ...estiloDialogo({ confirmar: 'bg-brand-600 hover:bg-brand-700 text-white font-bold px-6 py-3 rounded-xl text-xs transition focus:ring-0' }),
      title: '¡Contraseña Cambiada! 🔑',
      text: mensajeDe(datos, ''),
      icon: 'success',
      confirmButtonText: 'Iniciar Sesión',
    });
    $('reset-password').value = '';
    $('reset-password-confirm').value = '';
    cancelarRestablecer();
  } catch (error) {
    console.error('Error:', error);
    mostrarError('reset-error', TEXTO_SIN_CONEXION_LOGIN);
  }
}

// ---- invitation activation ----

function lineaInfo(icono, etiqueta, valor) {
  const p = document.createElement('p');
  p.className = 'flex items-center gap-2 mt-1';
  const i = document.createElement('i');
  i.className = `fa-solid ${icono} w-4 text-center`;
  const b = document.createElement('b');
  b.textContent = valor;
  p.append(i, ` ${etiqueta} `, b);
  return p;
}

function pintarInfoActivacion(...nodos) {
  $('activation-info-text').replaceChildren(...nodos);
}

function lineaRoja(texto) {
  const p = document.createElement('p');
  p.className = 'text-red-600 font-medium';
  const i = document.createElement('i');
  i.className = 'fa-solid fa-circle-xmark mr-1';
  p.append(i, texto);
  return p;
}

function botonActivar() {
  return $('activation-form').querySelector('button[type="submit"]');
}

export async function cargarInvitacion(token) {
  if (!$('activation-form')) return;
  mostrarTarjeta('activation-form', 'Activar Cuenta', 'Completa tu registro en la comunidad');
  $('activation-token').value = token;
  ocultar('activation-error');
  const cargando = document.createElement('span');
  cargando.innerHTML = '<i class="fa-solid fa-circle-notch fa-spin mr-1"></i>';
  cargando.append('Validando tu código de invitación...');
  pintarInfoActivacion(cargando);
  try {
    const respuesta = await llamarApi('/auth/invite/info', { consulta: { token }, sinToken: true });
    const datos = await respuesta.json();
    if (!respuesta.ok) {
      pintarInfoActivacion(lineaRoja(mensajeDe(datos, 'Error al validar la invitación')));
      mostrarError('activation-error', mensajeDe(datos, 'Código de invitación no válido o ya activado.'));
      botonActivar().disabled = true;
      botonActivar().classList.add('opacity-50', 'cursor-not-allowed');
      return;
    }
    const titulo = document.createElement('p');
    titulo.className = 'font-bold';
    titulo.textContent = 'Datos de tu vivienda:';
    const puerta = `${datos.bloque ? `Bloque ${datos.bloque} - ` : ''}${datos.piso ?? ''}`;
    pintarInfoActivacion(titulo, lineaInfo('fa-building', 'Comunidad:', datos.comunidad_nombre ?? ''), lineaInfo('fa-door-open', 'Puerta:', puerta));
    $('activation-nombre').value = datos.nombre ?? '';
    $('activation-contacto').value = datos.nombre_contacto ?? '';
    $('activation-telefono').value = datos.telefono ?? '';
    $('activation-email').value = esEmailProvisional(datos.email) ? '' : datos.email;
  } catch (error) {
    console.error(error);
    pintarInfoActivacion(lineaRoja(TEXTO_SIN_CONEXION_SUBIDA));
  }
}

export async function handleActivarCuenta(evento) {
  evento.preventDefault();
  const campos = {
    token: $('activation-token').value,
    nombre: $('activation-nombre').value,
    nombre_contacto: $('activation-contacto').value,
    email: $('activation-email').value,
    telefono: $('activation-telefono').value,
    password: $('activation-password').value,
  };
  ocultar('activation-error');
  const problema = comprobarContrasena(campos.password, $('activation-password-confirm').value);
  if (problema) {
    mostrarError('activation-error', problema);
    return;
  }
  try {
    const respuesta = await llamarApi('/auth/invite/complete', { metodo: 'POST', json: campos, sinToken: true });
    const datos = await respuesta.json();
    if (!respuesta.ok) {
      mostrarError('activation-error', mensajeDe(datos, 'Error al completar el registro.'));
      return;
    }
    guardarSesion(datos.token, datos.usuario);
    limpiarDireccion();
    $('activation-password').value = '';
    $('activation-password-confirm').value = '';
    await mostrarBienvenida();
    await ofrecerAccesoDirecto();
    entrarEnLaApp();
    mostrarMensaje('¡Cuenta activada con éxito! Bienvenido a Tavelo.');
  } catch (error) {
    console.error(error);
    mostrarError('activation-error', 'No se pudo conectar con el servidor.');
  }
}

// ---- logout ----

// Nothing of the signed-out user stays on the page: the next person at this window starts
// from the login form and a fresh store.
export function logout() {
  // The server ends the session too; nothing waits for it, so a page without its back end
  // still signs out at once.
  if (estadoApp.token) llamarApi('/auth/logout', { metodo: 'POST' }).catch(() => {});
  borrarSesion();
  // The store, every view, dialog and toast: the registry of clean-ups (core/limpieza.js).
  limpiarAlCerrarSesion();
  const password = $('password');
  password.value = '';
  password.type = 'password';
  $('icon-toggle-pass').className = 'fa-solid fa-eye';
  mostrarEmailRecordado();
  ocultar('login-error');
  limpiarCabecera();
  tarjetaLogin();
  mostrarLogin();
}

export function togglePasswordVisibility() {
  const password = $('password');
  if (!password) return;
  const visible = password.type === 'password';
  password.type = visible ? 'text' : 'password';
  $('icon-toggle-pass').className = visible ? 'fa-solid fa-eye-slash' : 'fa-solid fa-eye';
}

// ---- profile refresh ----

// The merged record: the reply's fields replace the stored ones, the others stay.
export function fusionarUsuario(guardado, recibido) {
  return { ...guardado, ...recibido };
}

// The user's own entry in the residents list: by id, else by e-mail.
export function buscarPropioVecino(vecinos, usuario) {
  return vecinos.find((v) => v.id === usuario.id || v.email === usuario.email);
}

// Replies of an earlier session never arrive here (api.js drops them).
async function completarDesdeVecinos() {
  const u = estadoApp.usuario;
  if ((u.telefono && u.nombre_contacto) || !esJunta(u)) return;
  const respuesta = await llamarApi('/vecinos');
  if (!respuesta.ok) return;
  const vecinos = await respuesta.json();
  if (!Array.isArray(vecinos)) return;
  const propio = buscarPropioVecino(vecinos, u);
  if (!propio) return;
  for (const campo of ['nombre_contacto', 'telefono', 'email']) {
    if (propio[campo]) u[campo] = propio[campo];
  }
  guardarUsuario();
  actualizarInterfazUsuario();
}

export async function cargarPerfilUsuario() {
  if (!estadoApp.token || !estadoApp.usuario) return;
  try {
    actualizarInterfazUsuario();
    const respuesta = await llamarApi('/auth/me');
    if (respuesta.ok) {
      const datos = await respuesta.json();
      if (datos && datos.usuario) {
        estadoApp.usuario = fusionarUsuario(estadoApp.usuario, datos.usuario);
        guardarUsuario();
        actualizarInterfazUsuario();
      }
    }
    await completarDesdeVecinos();
  } catch (error) {
    console.error('Error al cargar datos del perfil:', error);
  }
}

// ---- wiring ----

export function conectarFormularios() {
  const enlazar = (id, evento, manejador) => $(id)?.addEventListener(evento, manejador);
  enlazar('login-form', 'submit', sinEnvioDoble(handleLogin));
  enlazar('activation-form', 'submit', sinEnvioDoble(handleActivarCuenta));
  enlazar('recover-form', 'submit', sinEnvioDoble(handleRecuperarPassword));
  enlazar('reset-form', 'submit', sinEnvioDoble(handleRestablecerPassword));
  mostrarEmailRecordado();
  pintarPieDemo();
}

// The login form offers the remembered e-mail, or none: an e-mail its user chose not to remember
// leaves with him at his sign-out.
function mostrarEmailRecordado() {
  const recordado = localStorage.getItem(CLAVE_EMAIL_RECORDADO);
  $('email').value = recordado ?? '';
  $('check-recordarme').checked = Boolean(recordado);
}

// The demonstration account of this build, if it has one.
function pintarPieDemo() {
  const pie = $('login-footer');
  if (!pie || !ajustes.demo) return;
  pie.textContent = `Demo: ${ajustes.demo.email} / ${ajustes.demo.password}`;
  mostrarPieDemo();
}
