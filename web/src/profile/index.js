// The profile view: contact data, the two alert switches (community settings), password,
// avatar, the two tabs, the home wall's WhatsApp strip and the offer of push notifications.
import { estadoApp, guardarUsuario } from '../core/store.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { actualizarInterfazUsuario } from '../core/header.js';
import { cargarPerfilUsuario } from '../core/session.js';
import { switchTab } from '../core/router.js';
import { esGestor, esJunta } from '../core/roles.js';
import { ofrecerPush } from '../core/push.js';
import { sinEnviosDobles } from '../core/envio.js';
import { trasUnRato } from '../core/encurso.js';
import { ocuparBoton } from '../core/progreso.js';
import { subirImagen } from '../shared/imagen.js';
import {
  cargarMiActividad, loadActividadAdmin, verDetalleVecino, cerrarDetalleVecino, renderTimelineActividad, limpiezasDeLaComunidad,
} from './actividad.js';
import { $ } from '../core/dom.js';

const CLAVE_WHATSAPP_DESCARTADO = 'dismissed_whatsapp_prompt';
const HTML_GUARDANDO = '<i class="fa-solid fa-circle-notch fa-spin"></i> Guardando...';
const HTML_ACTUALIZANDO = '<i class="fa-solid fa-circle-notch fa-spin"></i> Actualizando...';

function textoDe(id) {
  return ($(id)?.value ?? '').trim();
}

// Draws attention to a field: focus, scroll it to the middle and ring it for a moment.
function resaltarCampo(id, claseAnillo) {
  const campo = $(id);
  if (!campo) return;
  campo.focus();
  campo.scrollIntoView({ behavior: 'smooth', block: 'center' });
  campo.classList.add('ring-2', claseAnillo);
  const quitar = () => campo.classList.remove('ring-2', claseAnillo);
  trasUnRato(quitar, 2500, quitar);
}

// ---- contact data ----

// Sends the contact data; yields whether the back end took them and, if not, why.
async function enviarContacto(datos) {
  try {
    const respuesta = await llamarApi('/auth/perfil', { metodo: 'PUT', json: datos });
    if (respuesta.ok) {
      const reply = await respuesta.json().catch(() => null);
      if (reply && reply.usuario && typeof reply.usuario === 'object') Object.assign(estadoApp.usuario, reply.usuario);
      return { aceptado: true };
    }
    const u = estadoApp.usuario;
    if (respuesta.status === 404 && esJunta(u)) {
      const vecino = await llamarApi(`/vecinos/${Number.parseInt(u.id, 10)}`, {
        metodo: 'PUT',
        json: { nombre: u.nombre, bloque: u.bloque, piso: u.piso, rol: u.rol, ...datos },
      });
      return { aceptado: vecino.ok, mensaje: mensajeDe(await vecino.json().catch(() => null), null) };
    }
    return { aceptado: false, mensaje: mensajeDe(await respuesta.json().catch(() => null), null) };
  } catch (error) {
    console.warn('Error en llamada a API de perfil:', error);
    return { aceptado: false, mensaje: TEXTO_SIN_CONEXION };
  }
}

function aplicarContacto(datos) {
  Object.assign(estadoApp.usuario, datos);
  guardarUsuario();
  actualizarInterfazUsuario();
}

export async function handleGuardarPerfil(evento) {
  evento?.preventDefault();
  if (!estadoApp.usuario) return;
  const liberar = ocuparBoton($('btn-save-perfil'), HTML_GUARDANDO);
  const contacto = textoDe('perfil-input-contacto');
  const email = textoDe('perfil-input-email');
  const telefono = textoDe('perfil-input-telefono');
  const datos = { nombre_contacto: contacto || null, email, telefono: telefono || null };
  try {
    if (!email) {
      mostrarMensaje('El correo electrónico es obligatorio', 'error');
      return;
    }
    const { aceptado, mensaje } = await enviarContacto(datos);
    // A refused save leaves the stored record as it was and puts its values back in the form.
    if (!aceptado) {
      mostrarMensaje(mensaje || 'No se han podido guardar los datos de contacto', 'error');
      actualizarInterfazUsuario();
      return;
    }
    try {
      aplicarContacto(datos);
      // Without a phone the user's own switch shows off; the community's flag stays as it is.
      const whatsapp = $('conf-notif-whatsapp-perfil');
      if (!telefono && whatsapp?.checked) whatsapp.checked = false;
      verificarWhatsappPrompt();
      mostrarMensaje('Datos de contacto actualizados correctamente');
    } catch (error) {
      console.error('Error al guardar datos de contacto:', error);
      aplicarContacto(datos);
      mostrarMensaje('Datos de contacto actualizados');
    }
  } finally {
    liberar();
  }
}

// ---- alert switches ----

// The alert switches are community settings: their automatic save belongs to the settings view,
// which the composition root hands over here. Until then a switch cannot be saved.
let guardarAjustes = async () => false;

export function usarGuardadoDeAjustes(guardar) {
  guardarAjustes = guardar;
}

// The switches are the community's settings: a save the back end refuses puts the switch back.
async function guardarSwitch(casilla) {
  const ok = await guardarAjustes(true);
  if (!ok) {
    casilla.checked = !casilla.checked;
    mostrarMensaje(
      esGestor(estadoApp.usuario)
        ? 'No se ha podido guardar el cambio. Inténtalo de nuevo.'
        : 'Solo la junta de la comunidad puede cambiar las alertas de la comunidad',
      'error',
    );
  }
  verificarWhatsappPrompt();
}

function alternarAlerta(casilla, { campo, idInput, aviso }) {
  const canal = textoDe(idInput) || String(estadoApp.usuario?.[campo] ?? '').trim();
  if (casilla.checked && !canal) {
    casilla.checked = false;
    mostrarMensaje(aviso, 'error');
    resaltarCampo(idInput, 'ring-red-400');
    return Promise.resolve();
  }
  return guardarSwitch(casilla);
}

export function handleToggleNotifWhatsapp(casilla) {
  return alternarAlerta(casilla, {
    campo: 'telefono',
    idInput: 'perfil-input-telefono',
    aviso: 'Debes indicar y guardar un número de teléfono en tus datos de contacto para activar WhatsApp',
  });
}

export function handleToggleNotifEmail(casilla) {
  return alternarAlerta(casilla, {
    campo: 'email',
    idInput: 'perfil-input-email',
    aviso: 'Debes indicar y guardar un correo electrónico en tus datos de contacto para activar las alertas por email',
  });
}

// ---- password ----

export async function handleCambiarPassword(evento) {
  evento?.preventDefault();
  const passwordActual = $('pass-actual')?.value ?? '';
  const passwordNueva = $('pass-nueva')?.value ?? '';
  if (passwordNueva !== ($('pass-nueva-confirm')?.value ?? '')) {
    mostrarMensaje('Las contraseñas nuevas no coinciden', 'error');
    return;
  }
  const liberar = ocuparBoton($('btn-save-pass'), HTML_ACTUALIZANDO);
  try {
    const respuesta = await llamarApi('/auth/perfil/password', { metodo: 'PUT', json: { passwordActual, passwordNueva } });
    const datos = await respuesta.json();
    if (respuesta.ok) {
      mostrarMensaje('Contraseña actualizada correctamente');
      $('form-change-password')?.reset();
    } else {
      mostrarMensaje(mensajeDe(datos, 'Error al cambiar contraseña'), 'error');
    }
  } catch (error) {
    console.error('Error al cambiar contraseña:', error);
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  } finally {
    liberar();
  }
}

// ---- avatar ----

export function cambiarFotoPerfil(entrada) {
  return subirImagen(entrada, {
    ruta: '/auth/perfil/avatar',
    campo: 'avatar',
    textoSubiendo: 'Subiendo foto de perfil...',
    textoRechazo: 'Error al subir imagen',
    textoRegistro: 'Error al subir la foto de perfil:',
    alSubir: (datos) => {
      if (!estadoApp.usuario) return;
      estadoApp.usuario.avatar_url = datos.avatar_url;
      guardarUsuario();
      actualizarInterfazUsuario();
      mostrarMensaje('Foto de perfil actualizada');
    },
  });
}

// ---- tabs ----

const PESTANA_ACTIVA = ['bg-white', 'text-gray-900', 'shadow-sm'];

function marcarPestana(id, activa) {
  const boton = $(id);
  if (!boton) return;
  boton.classList.toggle('text-gray-500', !activa);
  for (const clase of PESTANA_ACTIVA) boton.classList.toggle(clase, activa);
}

export function switchPerfilTab(tab) {
  const datos = tab === 'datos';
  if (datos) {
    cargarPerfilUsuario();
    ofrecerPush();
  }
  $('panel-perfil-datos')?.classList.toggle('hidden', !datos);
  $('panel-perfil-actividad')?.classList.toggle('hidden', datos);
  marcarPestana('tab-perfil-datos', datos);
  marcarPestana('tab-perfil-actividad', !datos);
  if (!datos) cargarMiActividad();
}

// ---- the home wall's WhatsApp strip ----

export function verificarWhatsappPrompt() {
  const franja = $('prompt-whatsapp-notification');
  if (!franja) return;
  const descartado = sessionStorage.getItem(CLAVE_WHATSAPP_DESCARTADO) === 'true';
  const tieneTelefono = Boolean(estadoApp.usuario && String(estadoApp.usuario.telefono ?? '').trim());
  const casilla = $('conf-notif-whatsapp-perfil');
  const whatsappActivo = casilla ? casilla.checked : true;
  franja.classList.toggle('hidden', descartado || (tieneTelefono && whatsappActivo));
}

export function dismissWhatsappPrompt() {
  sessionStorage.setItem(CLAVE_WHATSAPP_DESCARTADO, 'true');
  $('prompt-whatsapp-notification')?.classList.add('hidden');
}

export function irAConfigurarWhatsapp() {
  switchTab('perfil');
  switchPerfilTab('datos');
  trasUnRato(() => resaltarCampo('perfil-input-telefono', 'ring-emerald-400'), 200);
}

export { cargarMiActividad, loadActividadAdmin, renderTimelineActividad, limpiezasDeLaComunidad };

export const manejadores = {
  ...sinEnviosDobles({ handleGuardarPerfil, handleCambiarPassword }),
  handleToggleNotifWhatsapp, handleToggleNotifEmail, cambiarFotoPerfil,
  switchPerfilTab, verificarWhatsappPrompt, dismissWhatsappPrompt, irAConfigurarWhatsapp,
  loadActividadAdmin, verDetalleVecino, cerrarDetalleVecino,
};
