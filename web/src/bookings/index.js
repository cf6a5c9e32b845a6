// Bookings: the facility cards, the booking dialog with its slot grid and limit verdict,
// booking, and the user's own bookings with cancellation.
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { abrirModal, cerrarModal } from '../core/dialogs.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { borrarTrasConfirmar } from '../shared/cambios.js';
import { generarSlotsReserva, fechaHoyLocal } from './slots.js';
import {
  nombreDe, htmlTarjetasReserva, htmlMisReservas, htmlSlots, htmlLimiteSuperado,
  HTML_BUSCANDO_HUECOS, HTML_ERROR_HUECOS, HTML_CERRADO, CLASES_SLOT_LIBRE, CLASES_SLOT_ELEGIDO,
} from './vista.js';
import * as admin from './admin.js';

export { loadAdminInstalaciones } from './admin.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';

const RETARDO_CIERRE = 200;

// Only the latest slot load paints the dialog: a reply for a date the user already left
// would otherwise show that day's grid under the new date.
let cargaSlots = 0;

const botonConfirmar = () => $('form-reserva')?.querySelector('button[type="submit"]');

export function renderInstalacionesReserva() {
  const contenedor = $('contenedor-instalaciones-reservas');
  if (!contenedor) return;
  contenedor.innerHTML = htmlTarjetasReserva(estadoApp.instalacionesReservas);
}

export function cargarReservas() {
  cargarEnVista('contenedor-instalaciones-reservas', {
    leer: () => llamarApi('/instalaciones'),
    pintar: (datos) => {
      estadoApp.instalacionesReservas = Array.isArray(datos) ? datos : [];
      renderInstalacionesReserva();
    },
  });
  return cargarMisReservas();
}

export function cargarMisReservas() {
  return cargarEnVista('lista-mis-reservas', {
    leer: () => llamarApi('/reservas/mis-reservas'),
    pintar: (datos) => {
      $('lista-mis-reservas').innerHTML = htmlMisReservas(Array.isArray(datos) ? datos : []);
    },
  });
}

function limpiarHueco() {
  $('input-reserva-inicio').value = '';
  $('input-reserva-fin').value = '';
}

// A card hands over its position in the drawn list, never the name itself.
function abrirTarjetaReserva(indice) {
  const entrada = estadoApp.instalacionesReservas[indice];
  if (entrada !== undefined) return abrirModalReserva(nombreDe(entrada));
  return undefined;
}

export async function abrirModalReserva(nombre) {
  const entrada = estadoApp.instalacionesReservas.find((e) => nombreDe(e) === nombre);
  if (entrada === undefined) return;
  estadoApp.selectedInstalacionReserva = entrada;
  $('modal-reserva-subtitulo').textContent = nombre;
  $('input-reserva-instalacion').value = nombre;
  $('modal-reserva-normas').textContent = (typeof entrada === 'object' && entrada.normas)
    || 'No hay normas específicas configuradas para esta instalación.';
  $('check-normas-reserva').checked = false;
  const hoy = fechaHoyLocal();
  const fecha = $('input-reserva-fecha');
  fecha.value = hoy;
  fecha.min = hoy;
  limpiarHueco();
  await cargarSlotsReserva(hoy);
  abrirModal('modal-reserva');
}

function cerrarModalReserva() {
  cerrarModal('modal-reserva', RETARDO_CIERRE);
}

function habilitarConfirmar(habilitado) {
  const boton = botonConfirmar();
  if (!boton) return;
  boton.disabled = !habilitado;
  boton.classList.toggle('opacity-40', !habilitado);
  boton.classList.toggle('cursor-not-allowed', !habilitado);
}

export async function cargarSlotsReserva(fecha) {
  const rejilla = $('grid-slots-reserva');
  if (!rejilla) return;
  const carga = ++cargaSlots;
  const vigente = () => carga === cargaSlots;
  rejilla.innerHTML = HTML_BUSCANDO_HUECOS;
  const instalacion = estadoApp.selectedInstalacionReserva;
  if (!instalacion) return;
  $('modal-reserva-limite-aviso').classList.add('hidden');
  habilitarConfirmar(true);
  const consulta = { instalacion: nombreDe(instalacion), fecha };
  try {
    const limite = await llamarApi('/reservas/verificar-limite', { consulta });
    if (limite.ok) {
      const veredicto = await limite.json();
      if (!vigente()) return;
      if (veredicto && veredicto.excedido === true) {
        const mensaje = mensajeDe(veredicto, '');
        $('modal-reserva-limite-texto').textContent = mensaje;
        $('modal-reserva-limite-aviso').classList.remove('hidden');
        habilitarConfirmar(false);
        rejilla.innerHTML = htmlLimiteSuperado(mensaje);
        return;
      }
    }
    const dia = await llamarApi('/reservas/dia', { consulta });
    const reservas = dia.ok ? await dia.json() : [];
    if (!vigente()) return;
    const slots = generarSlotsReserva(instalacion, fecha, Array.isArray(reservas) ? reservas : []);
    rejilla.innerHTML = slots.length ? htmlSlots(slots) : HTML_CERRADO;
  } catch (error) {
    console.error('Error cargando slots:', error);
    if (vigente()) rejilla.innerHTML = HTML_ERROR_HUECOS;
  }
}

function seleccionarSlotReserva(boton, inicio, fin) {
  document.querySelectorAll('.slot-reserva-btn').forEach((b) => {
    b.classList.remove(...CLASES_SLOT_ELEGIDO);
    b.classList.add(...CLASES_SLOT_LIBRE);
  });
  boton.classList.remove(...CLASES_SLOT_LIBRE);
  boton.classList.add(...CLASES_SLOT_ELEGIDO);
  $('input-reserva-inicio').value = inicio;
  $('input-reserva-fin').value = fin;
}

// Another date needs its own slot: the one chosen for the previous date is let go.
function alCambiarFecha(evento) {
  if (!estadoApp.selectedInstalacionReserva) return;
  limpiarHueco();
  cargarSlotsReserva(evento.target.value);
}

async function handleCrearReserva(evento) {
  evento.preventDefault();
  const cuerpo = {
    instalacion: $('input-reserva-instalacion').value,
    fecha: $('input-reserva-fecha').value,
    hora_inicio: $('input-reserva-inicio').value,
    hora_fin: $('input-reserva-fin').value,
  };
  if (!cuerpo.hora_inicio || !cuerpo.hora_fin) {
    mostrarMensaje('Por favor, selecciona un hueco disponible de la lista', 'error');
    return;
  }
  try {
    const respuesta = await llamarApi('/reservas', { metodo: 'POST', json: cuerpo });
    if (respuesta.ok) {
      mostrarMensaje('¡Reserva confirmada!');
      siSigueIgual(evento, cerrarModalReserva)();
      cargarMisReservas();
      return;
    }
    const datos = await respuesta.json();
    mostrarMensaje(mensajeDe(datos, 'No se pudo realizar la reserva'), 'error');
  } catch (error) {
    console.error('Error al reservar:', error);
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  }
}

// A refused cancellation says nothing: the list still shows the booking.
function cancelarReserva(id) {
  return borrarTrasConfirmar('¿Estás seguro de que deseas cancelar esta reserva?', `/reservas/${id}`, {
    exito: 'Reserva cancelada', registro: 'Error al cancelar reserva:', sinConexion: 'Error al cancelar reserva', luego: () => { cargarMisReservas(); },
  });
}

function limpiarAlSalir() {
  cargaSlots += 1;
  $('modal-reserva')?.classList.add('hidden');
  $('modal-reserva-content')?.classList.add('scale-95');
  $('form-reserva')?.reset();
  $('modal-reserva-limite-aviso')?.classList.add('hidden');
  const rejilla = $('grid-slots-reserva');
  if (rejilla) rejilla.innerHTML = '';
  const subtitulo = $('modal-reserva-subtitulo');
  if (subtitulo) subtitulo.textContent = 'Cargando...';
  const normas = $('modal-reserva-normas');
  if (normas) normas.textContent = '';
}

export const manejadores = {
  abrirTarjetaReserva,
  abrirModalReserva,
  cerrarModalReserva,
  cargarSlotsReserva,
  seleccionarSlotReserva,
  ...sinEnviosDobles({ cancelarReserva }),
  ...admin.manejadores,
};

$('form-reserva')?.addEventListener('submit', sinEnvioDoble(handleCrearReserva));
$('input-reserva-fecha')?.addEventListener('change', alCambiarFecha);

export const limpiezasDeLaComunidad = [limpiarAlSalir, ...admin.limpiezasDeLaComunidad];
