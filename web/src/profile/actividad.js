// The activity views: the user's own timeline with its summary, the board's residents table
// for a period, and one resident's timeline. Nothing is kept in the store: every opening asks again.
import { estadoApp } from '../core/store.js';
import { llamarApi } from '../core/api.js';
import { calcularIniciales } from '../core/header.js';
import {
  htmlTimeline, htmlResumen, htmlLineaGris, htmlLineaError, htmlTablaVecinos,
} from './vista.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';
import { pintarPorTandas, pausarTandas, reanudarTandas } from '../core/tandas.js';

// The names of the last table drawn, so a row's click hands over only the resident's id.
const nombresVecinos = new Map();

export function renderTimelineActividad(lista, idElemento) {
  const contenedor = $(idElemento);
  if (contenedor) contenedor.innerHTML = htmlTimeline(lista);
}

const detalleAbierto = () => $('panel-detalle-vecino')?.classList.contains('hidden') === false;

function ponerTexto(id, texto) {
  const el = $(id);
  if (el) el.textContent = texto;
}

function pintarCabeceraActividad(u) {
  const nombre = u.nombre || '--';
  ponerTexto('actividad-initials', calcularIniciales(nombre));
  ponerTexto('actividad-nombre', nombre);
  ponerTexto('actividad-piso', u.piso || u.vivienda || '--');
}

export async function cargarMiActividad() {
  const u = estadoApp.usuario;
  if (!u) return;
  pintarCabeceraActividad(u);
  const timeline = $('timeline-mi-actividad');
  if (timeline) timeline.innerHTML = htmlLineaGris('Cargando...');
  try {
    const respuesta = await llamarApi('/actividad/mi-actividad');
    const lista = await respuesta.json();
    if (!Array.isArray(lista)) throw new Error('respuesta sin lista');
    const resumen = $('actividad-resumen');
    if (resumen) resumen.innerHTML = htmlResumen(lista);
    renderTimelineActividad(lista, 'timeline-mi-actividad');
  } catch (error) {
    console.error('Error al cargar la actividad:', error);
    if (timeline) timeline.innerHTML = htmlLineaError('Error al cargar la actividad.');
  }
}

export function loadActividadAdmin() {
  const periodo = $('filtro-periodo-actividad')?.value || '30d';
  return cargarEnVista('tabla-actividad-vecinos', {
    leer: () => llamarApi('/actividad/admin', { consulta: { period: periodo } }),
    columnas: 8,
    pintar: (lista) => {
      if (!Array.isArray(lista)) throw new Error('respuesta sin lista');
      const tabla = $('tabla-actividad-vecinos');
      nombresVecinos.clear();
      for (const v of lista) if (v) nombresVecinos.set(Number.parseInt(v.id, 10), v.nombre || '');
      const ahora = Date.now();
      pintarPorTandas(tabla, lista, (parte) => htmlTablaVecinos(parte, ahora));
      if (detalleAbierto()) pausarTandas(tabla);
    },
  });
}

export async function verDetalleVecino(id, nombre) {
  const titulo = $('detalle-vecino-nombre');
  if (titulo) {
    titulo.innerHTML = '<i class="fa-solid fa-circle-user text-brand-600"></i>';
    titulo.append(` ${nombre ?? nombresVecinos.get(id) ?? ''}`);
  }
  const timeline = $('timeline-detalle-vecino');
  if (timeline) timeline.innerHTML = htmlLineaGris('Cargando...');
  const panel = $('panel-detalle-vecino');
  if (panel) {
    // While a resident's timeline is open below the table, the table draws no more rows: they
    // would push the panel away. Closing it lets the rest come.
    pausarTandas($('tabla-actividad-vecinos'));
    panel.classList.remove('hidden');
    panel.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }
  try {
    const respuesta = await llamarApi(`/actividad/admin/${Number.parseInt(id, 10)}`);
    const datos = await respuesta.json();
    renderTimelineActividad(datos?.actividad, 'timeline-detalle-vecino');
  } catch (error) {
    console.error('Error al cargar el detalle:', error);
    if (timeline) timeline.innerHTML = htmlLineaError('Error al cargar el detalle.');
  }
}

export function cerrarDetalleVecino() {
  $('panel-detalle-vecino')?.classList.add('hidden');
  reanudarTandas($('tabla-actividad-vecinos'));
}

export const limpiezasDeLaComunidad = [() => {
  nombresVecinos.clear();
  cerrarDetalleVecino();
  ponerTexto('detalle-vecino-nombre', '');
  for (const id of ['actividad-initials', 'actividad-nombre', 'actividad-piso']) ponerTexto(id, '--');
}];
