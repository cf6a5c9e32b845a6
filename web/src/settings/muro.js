// The home wall: open-incidents counter, the active poll, the balance, the latest ad and the
// feed of recent community events. A 401 on the wall's reads ends the session.
import { estadoApp } from '../core/store.js';
import { llamarApi, leerJson } from '../core/api.js';
import { logout } from '../core/session.js';
import { esSolucionada } from '../shared/incidencias.js';
import { actualizarSaldoMuro } from './configuracion.js';
import { htmlActividad } from './actividad.js';
import { crearPunto } from '../core/ganchos.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';

const SIN_DATO = '--';
// What a read yields besides the body: signed out after a 401, or refused with another status.
const SESION_CERRADA = Symbol('sesion cerrada');
const RECHAZADA = Symbol('rechazada');

// What other views show on the wall once it is loaded (wired by the composition root).
export const trasCargarMuro = crearPunto();

function ponerTexto(id, texto) {
  const el = $(id);
  if (el) el.textContent = texto;
}

export function contarAbiertas(lista) {
  return Array.isArray(lista) ? lista.filter((inc) => !esSolucionada(inc?.estado)).length : 0;
}

export function primeraActiva(lista) {
  return Array.isArray(lista) ? lista.find((v) => v?.estado === 'activa') ?? null : null;
}

// One read of the wall: the parsed body; after a 401 the user is signed out and the wall
// stops; any other refusal, or no back end at all, leaves its card at "--" (not a zero that
// would be untrue) and the wall goes on to its feed, which says what went wrong. A list
// unchanged since the last read (here or in its own view) is not received nor parsed again.
async function leerLista(ruta) {
  let lectura;
  try {
    lectura = await leerJson(ruta);
  } catch (error) {
    console.error(`Error al leer ${ruta} para el muro:`, error);
    return RECHAZADA;
  }
  const { ok, status, datos } = lectura;
  if (status === 401) {
    logout();
    return SESION_CERRADA;
  }
  return ok ? datos : RECHAZADA;
}

function pintarContador(datos) {
  ponerTexto('count-averias-muro', datos === RECHAZADA ? SIN_DATO : String(contarAbiertas(datos)));
}

function pintarVotacion(datos) {
  const activa = datos === RECHAZADA ? { titulo: SIN_DATO } : primeraActiva(datos);
  if (activa) ponerTexto('votacion-activa-titulo-muro', activa.titulo ?? '');
  $('votacion-activa-empty-muro')?.classList.toggle('hidden', Boolean(activa));
  $('votacion-activa-content-muro')?.classList.toggle('hidden', !activa);
}

function pintarAnuncio(datos) {
  if (datos === RECHAZADA) {
    ponerTexto('anuncio-muro-titulo', SIN_DATO);
    ponerTexto('anuncio-muro-desc', SIN_DATO);
    return;
  }
  const ultimo = Array.isArray(datos) && datos.length ? datos[0] : null;
  ponerTexto('anuncio-muro-titulo', ultimo ? (ultimo.titulo ?? '') : SIN_DATO);
  ponerTexto('anuncio-muro-desc', ultimo ? (ultimo.descripcion ?? '') : 'No hay anuncios recientes.');
}

async function cargarSaldoMuro() {
  try {
    const respuesta = await llamarApi('/configuracion');
    if (!respuesta.ok) return;
    const o = await respuesta.json();
    estadoApp.comunidad = { nombre: o.nombre, saldo: o.saldo_cuenta, fecha_saldo: o.fecha_saldo };
    actualizarSaldoMuro(o.saldo_cuenta, o.fecha_saldo);
  } catch (error) {
    console.error('Error al cargar saldo en el muro:', error);
  }
}

export function cargarActividadReciente() {
  return cargarEnVista('contenedor-actividad-reciente-muro', {
    leer: () => llamarApi('/actividad/reciente'),
    rechazo: () => 'No se pudo cargar la actividad reciente.',
    pintar: (datos) => {
      $('contenedor-actividad-reciente-muro').innerHTML = htmlActividad(datos);
    },
  });
}

export async function cargarDashboard() {
  try {
    const incidencias = await leerLista('/incidencias');
    if (incidencias === SESION_CERRADA) return;
    pintarContador(incidencias);
    const votaciones = await leerLista('/votaciones');
    if (votaciones === SESION_CERRADA) return;
    pintarVotacion(votaciones);
    await cargarSaldoMuro();
    const anuncios = await leerLista('/anuncios');
    if (anuncios === SESION_CERRADA) return;
    pintarAnuncio(anuncios);
    cargarActividadReciente();
    trasCargarMuro.avisar();
  } catch (error) {
    console.error('Error cargando datos del dashboard:', error);
  }
}

const HTML_CARGANDO_ACTIVIDAD = '<div class="text-center text-gray-400 py-8"><i class="fa-solid fa-circle-notch fa-spin text-xl"></i><p class="text-sm mt-2">Cargando actividad reciente...</p></div>';

// Back to the wall a fresh page shows.
function limpiarAlSalir() {
  ponerTexto('count-averias-muro', SIN_DATO);
  ponerTexto('votacion-activa-titulo-muro', 'Cargando sondeo...');
  $('votacion-activa-empty-muro')?.classList.add('hidden');
  $('votacion-activa-content-muro')?.classList.remove('hidden');
  ponerTexto('anuncio-muro-titulo', SIN_DATO);
  ponerTexto('anuncio-muro-desc', 'No hay anuncios recientes.');
  const lista = $('contenedor-actividad-reciente-muro');
  if (lista) lista.innerHTML = HTML_CARGANDO_ACTIVIDAD;
}

export const limpiezasDeLaComunidad = [limpiarAlSalir];
