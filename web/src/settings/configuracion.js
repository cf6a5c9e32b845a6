// Community settings: loading the record into the settings view, the header, the profile's
// alert switches and the store; saving it back whole, by hand or automatically for other views.
import { estadoApp } from '../core/store.js';
import { escribirComunidadEnCabecera } from '../core/header.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { mientrasEnvia } from '../core/progreso.js';
import { leerPreferencias, construirRegistro, parteFecha, textoSaldo, textoFechaSaldo, SWITCHES_PUSH } from './registro.js';
import { crearPunto } from '../core/ganchos.js';
import { mostrarFotoInmueble } from './foto.js';
import { $ } from '../core/dom.js';

// A save sends the whole record from the form, so it only runs once the form holds this
// session's community: the token the last successful load was made with must be the current one.
// The facility list is kept here, apart from the store's `instalaciones`, which the bookings
// view also writes with records of another shape.
const cargado = { token: null, instalaciones: [], whatsapp: true };

// Other views that follow the record (wired by the composition root).
export const trasCargarConfiguracion = crearPunto();

export function configuracionCargada() {
  return cargado.token !== null && cargado.token === estadoApp.token;
}

function ponerValor(id, valor) {
  const el = $(id);
  if (el) el.value = valor ?? '';
}

function ponerMarca(id, marcado) {
  const el = $(id);
  if (el) el.checked = Boolean(marcado);
}

function valor(id) {
  return $(id)?.value ?? '';
}

function marcado(id) {
  return Boolean($(id)?.checked);
}

export function actualizarSaldoMuro(saldo, fecha) {
  const importe = $('display-saldo-muro');
  if (importe) importe.textContent = textoSaldo(saldo);
  const linea = $('display-fecha-saldo-muro');
  if (linea) {
    linea.innerHTML = '<i class="fa-solid fa-arrow-trend-up"></i>';
    linea.append(` ${textoFechaSaldo(fecha)}`);
  }
}

// The header shows the name only when there is one; the CIF line follows the record.
function pintarCabecera(nombre, cif) {
  escribirComunidadEnCabecera(nombre, cif);
}

function pintarPreferencias(preferencias) {
  const u = estadoApp.usuario || {};
  ponerMarca('conf-notif-email', preferencias.notificaciones_email);
  ponerMarca('conf-notif-email-perfil', preferencias.notificaciones_email && Boolean(u.email));
  ponerMarca('conf-notif-whatsapp-perfil', preferencias.notificaciones_whatsapp && Boolean(u.telefono));
  for (const clave of SWITCHES_PUSH) ponerMarca(`conf-${clave.replace('_', '-')}`, preferencias[clave]);
}

function aplicarRegistro(o, token) {
  ponerValor('conf-nombre', o.nombre);
  ponerValor('conf-direccion', o.direccion);
  ponerValor('conf-cif', o.cif);
  ponerValor('conf-saldo', o.saldo_cuenta ?? 0);
  ponerValor('conf-fecha-saldo', parteFecha(o.fecha_saldo));
  pintarCabecera(o.nombre, o.cif);
  estadoApp.es_mancomunidad = Boolean(o.es_mancomunidad);
  ponerMarca('conf-mancomunidad', estadoApp.es_mancomunidad);
  const preferencias = leerPreferencias(o.configuracion);
  pintarPreferencias(preferencias);
  estadoApp.instalaciones = preferencias.instalaciones;
  cargado.whatsapp = preferencias.notificaciones_whatsapp;
  cargado.instalaciones = preferencias.instalaciones;
  estadoApp.foto_inmueble = preferencias.foto_inmueble;
  mostrarFotoInmueble(estadoApp.foto_inmueble);
  cargado.token = token;
  actualizarSaldoMuro(o.saldo_cuenta, o.fecha_saldo);
}

export async function cargarConfiguracion() {
  const token = estadoApp.token;
  try {
    const respuesta = await llamarApi('/configuracion');
    if (!respuesta.ok) return;
    const registro = await respuesta.json();
    aplicarRegistro(registro && typeof registro === 'object' ? registro : {}, token);
    // The WhatsApp strip depends on the switch just set; the fee signals follow the record too.
    trasCargarConfiguracion.avisar();
  } catch (error) {
    console.error('Error cargando configuración:', error);
  }
}

// The alert switches live in the profile when the page has it, else in the settings view.
function switchEmail() {
  if ($('conf-notif-email-perfil')) return marcado('conf-notif-email-perfil');
  return marcado('conf-notif-email');
}

// The profile's switch shows off for a user without a phone; that says nothing about the
// community's flag, which such a save keeps as it was loaded.
function switchWhatsapp() {
  if (!$('conf-notif-whatsapp-perfil')) return true;
  const telefono = valor('perfil-input-telefono').trim() || String(estadoApp.usuario?.telefono ?? '').trim();
  return telefono ? marcado('conf-notif-whatsapp-perfil') : cargado.whatsapp;
}

export function registroDelFormulario() {
  const campos = {
    nombre: valor('conf-nombre'),
    direccion: valor('conf-direccion'),
    cif: valor('conf-cif'),
    saldo: valor('conf-saldo'),
    fecha_saldo: valor('conf-fecha-saldo'),
    es_mancomunidad: marcado('conf-mancomunidad'),
    notificaciones_email: switchEmail(),
    notificaciones_whatsapp: switchWhatsapp(),
    instalaciones: cargado.instalaciones,
    foto_inmueble: estadoApp.foto_inmueble,
  };
  for (const clave of SWITCHES_PUSH) campos[clave] = marcado(`conf-${clave.replace('_', '-')}`);
  return construirRegistro(campos);
}

const HTML_GUARDANDO = '<i class="fa-solid fa-circle-notch fa-spin"></i> Guardando...';

// Saves the whole record; yields whether the back end accepted it. In automatic mode a failure
// is silent (the caller decides what to tell).
export async function guardarConfiguracion(auto = false) {
  if (!configuracionCargada()) {
    if (!auto) mostrarMensaje('Los ajustes aún no se han cargado; no se ha guardado nada', 'error');
    return false;
  }
  const registro = registroDelFormulario();
  return mientrasEnvia(auto ? null : $('btn-save-config'), HTML_GUARDANDO, async () => {
    try {
      const respuesta = await llamarApi('/configuracion', { metodo: 'PUT', json: registro });
      if (respuesta.ok) {
        estadoApp.es_mancomunidad = registro.es_mancomunidad;
        pintarCabecera(registro.nombre, registro.cif);
        mostrarMensaje(auto ? 'Cambio guardado automáticamente' : 'Configuración guardada correctamente');
        actualizarSaldoMuro(registro.saldo_cuenta, registro.fecha_saldo);
        return true;
      }
      if (!auto) {
        const datos = await respuesta.json();
        mostrarMensaje(mensajeDe(datos, 'Error al guardar'), 'error');
      }
      return false;
    } catch (error) {
      console.error('Error guardando configuración:', error);
      if (!auto) mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
      return false;
    }
  });
}

const MARCADO = ['bg-white', 'border-brand-200', 'text-brand-700', 'font-bold', 'shadow-sm'];
const NORMAL = ['text-gray-600', 'font-medium', 'hover:bg-gray-100'];

export function switchConfigTab(panel) {
  document.querySelectorAll('.config-section').forEach((s) => s.classList.add('hidden'));
  $(panel)?.classList.remove('hidden');
  document.querySelectorAll('.subnav-config-btn').forEach((b) => {
    b.classList.remove(...MARCADO);
    b.classList.add(...NORMAL);
    b.querySelector('i')?.classList.remove('text-brand-500');
  });
  const boton = $(`subnav-${panel}`);
  if (boton) {
    boton.classList.remove(...NORMAL);
    boton.classList.add(...MARCADO);
    boton.querySelector('i')?.classList.add('text-brand-500');
  }
}

// A signed-out user's community leaves the form; the next save waits for a new load.
function limpiarAlSalir() {
  cargado.token = null;
  cargado.instalaciones = [];
  cargado.whatsapp = true;
  $('config-form')?.reset();
  mostrarFotoInmueble(null);
  actualizarSaldoMuro(null, null);
}

export const limpiezasDeLaComunidad = [limpiarAlSalir];

// The removal is a save; when it fails the photo is still there, and the preview says so.
export async function eliminarFotoInmueble() {
  if (!window.confirm('¿Estás seguro de que deseas eliminar la foto del inmueble?')) return;
  const anterior = estadoApp.foto_inmueble ?? null;
  estadoApp.foto_inmueble = null;
  mostrarFotoInmueble(null);
  if (await guardarConfiguracion(true)) {
    mostrarMensaje('Foto del inmueble eliminada');
    return;
  }
  estadoApp.foto_inmueble = anterior;
  mostrarFotoInmueble(anterior);
  mostrarMensaje('No se pudo eliminar la foto del inmueble', 'error');
}
