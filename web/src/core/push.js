// Push messaging: the messaging client (only when this build has a Firebase project), the
// opt-in that hands the device's push token to the back end, the push worker's registration,
// and the browser's install offer kept for the add-to-home-screen step.
import { ajustes } from './config.js';
import { llamarApi } from './api.js';
import { estadoApp, guardarUsuario } from './store.js';
import { mostrarMensaje } from './toast.js';
import { crearMensajeria } from './mensajeria.js';
import { enLaSesion } from './encurso.js';

/* global __CON_PUSH__ */

const CLAVE_PUSH_DESCARTADO = 'dismissed_push_prompt';

let mensajeriaLista = Promise.resolve(null);
let promptInstalacion = null;

export const ofertaInstalacion = () => promptInstalacion;
export function soltarOfertaInstalacion() {
  promptInstalacion = null;
}

export function escucharOfertaInstalacion() {
  window.addEventListener('beforeinstallprompt', (evento) => {
    evento.preventDefault();
    promptInstalacion = evento;
  });
}

// A message delivered while the page is open becomes a toast.
export function mostrarMensajePrimerPlano(mensaje) {
  console.log('[FCM] Mensaje recibido en primer plano:', mensaje);
  const titulo = mensaje?.notification?.title || 'Tavelo';
  const cuerpo = mensaje?.notification?.body || '';
  mostrarMensaje(`${titulo}: ${cuerpo}`, 'success');
}

// The messaging client: the library's (only in builds that carry a Firebase project) or a
// browser test's stand-in; none otherwise.
export function iniciarMensajeria() {
  mensajeriaLista = (async () => {
    try {
      const cliente = await crearMensajeria({ conPush: __CON_PUSH__, firebase: ajustes.firebase, vapidKey: ajustes.vapidKey });
      if (!cliente) return null;
      cliente.alRecibir?.(mostrarMensajePrimerPlano);
      document.getElementById('btn-activar-push')?.classList.remove('hidden');
      return cliente;
    } catch (error) {
      console.error('Error al iniciar la mensajería push:', error);
      return null;
    }
  })();
  return mensajeriaLista;
}

// The profile offers push on this device while the browser has not asked the user yet and
// the user has not turned the offer down.
export async function ofrecerPush() {
  const aviso = document.getElementById('prompt-push-notification');
  if (!aviso) return;
  const cliente = await enLaSesion()(mensajeriaLista);
  const ofrecer = Boolean(cliente) && 'Notification' in window && 'serviceWorker' in navigator
    && Notification.permission === 'default' && localStorage.getItem(CLAVE_PUSH_DESCARTADO) !== 'true';
  aviso.classList.toggle('hidden', !ofrecer);
}

export async function registrarTrabajadorPush() {
  if (!('serviceWorker' in navigator) || !('PushManager' in window)) return;
  try {
    const registro = await navigator.serviceWorker.register('/sw.js');
    console.log('Service Worker registrado con éxito:', registro);
  } catch (error) {
    console.error('Error al registrar el Service Worker:', error);
  }
}

function ocultarAviso() {
  document.getElementById('prompt-push-notification')?.classList.add('hidden');
}

// Each outside answer (the library, the worker, the device token) is awaited through `seguir`:
// once the user who asked has left, nothing is sent for the next one, and nothing is said.
async function suscribir(seguir) {
  const cliente = await seguir(mensajeriaLista);
  if (!cliente) throw new Error('Mensajería push no configurada en esta compilación');
  const registro = await seguir(navigator.serviceWorker.ready);
  const token = await seguir(cliente.obtenerToken(registro));
  if (!token) throw new Error('No se pudo obtener el token de Firebase');
  const respuesta = await llamarApi('/auth/perfil/fcm-token', { metodo: 'POST', json: { token } });
  if (!respuesta.ok) throw new Error('Error al guardar token FCM en el servidor');
  if (estadoApp.usuario) {
    estadoApp.usuario.push_subscription = { activated: true, fcm_token: token };
    guardarUsuario();
  }
}

export async function requestPushPermission() {
  if (!('Notification' in window) || !('serviceWorker' in navigator)) {
    mostrarMensaje('Tu dispositivo no soporta notificaciones push.', 'error');
    ocultarAviso();
    return;
  }
  const seguir = enLaSesion();
  try {
    const permiso = await seguir(Notification.requestPermission());
    if (permiso === 'granted') {
      await suscribir(seguir);
      mostrarMensaje('🔔 ¡Notificaciones activadas con éxito!', 'success');
      ocultarAviso();
    } else if (permiso === 'denied') {
      mostrarMensaje('Permiso de notificaciones denegado. Actívalo en los ajustes de tu navegador.', 'warning');
      ocultarAviso();
    } else {
      ocultarAviso();
    }
  } catch (error) {
    console.error('Error al suscribir a push:', error);
    mostrarMensaje('Error al activar notificaciones. Inténtalo de nuevo.', 'error');
  }
}

export function dismissPushPrompt() {
  localStorage.setItem(CLAVE_PUSH_DESCARTADO, 'true');
  ocultarAviso();
}
