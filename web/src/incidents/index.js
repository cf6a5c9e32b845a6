// Incident reports: the list with its state filters and counters, the sidebar pill, the report
// dialog with an optional photo, the detail dialog, state changes and deletion.
import { estadoApp } from '../core/store.js';
import { leerJson } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { abrirModal, cerrarModal } from '../core/dialogs.js';
import { esJunta } from '../core/roles.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { trasUnRato } from '../core/encurso.js';
import { enviarCambio } from '../shared/cambios.js';
import {
  ESTADOS_ELEGIBLES, aspectoEstado, CLASE_BASE_INSIGNIA_DETALLE, contarIncidencias, filtrarIncidencias,
  htmlFiltros, htmlListado, HTML_CARGANDO, inicialAutor, textoVivienda, fechaLocal,
} from './vista.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';
import { pintarPorTandas, detenerTandas } from '../core/tandas.js';

const RETARDO_CIERRE = 300;
// Cards of a three-column grid: more of them fill the screen than rows of a list.
const TANDA = 36;

// The incident whose detail dialog is open, and the pending clear of a closing dialog.
let incidenciaAbiertaId = null;
let limpiezaPendiente = null;

function escribirEnRejilla(html) {
  const contenedor = $('contenedor-incidencias');
  if (!contenedor) return;
  detenerTandas(contenedor);
  contenedor.innerHTML = html;
}

// The first span of the sidebar item carries the number of pending incidents.
function actualizarPastilla(pendientes) {
  const pastilla = document.querySelector('#nav-incidencias span');
  if (!pastilla) return;
  pastilla.textContent = String(pendientes);
  pastilla.classList.toggle('hidden', pendientes <= 0);
}

export function renderizarIncidencias() {
  const contenedor = $('contenedor-incidencias');
  const filtros = $('filtros-incidencias');
  if (!contenedor || !filtros) return;
  const lista = Array.isArray(estadoApp.incidencias) ? estadoApp.incidencias : [];
  const conteos = contarIncidencias(lista);
  filtros.innerHTML = htmlFiltros(conteos, estadoApp.filtroIncidencias);
  actualizarPastilla(conteos.pendiente);
  pintarPorTandas(contenedor, filtrarIncidencias(lista, estadoApp.filtroIncidencias), htmlListado, { tanda: TANDA });
}

export function cargarIncidencias() {
  // Unchanged since the last read (here or on the wall), the list is not received again.
  return cargarEnVista('contenedor-incidencias', {
    leer: () => leerJson('/incidencias'),
    rechazo: (status) => `Error al cargar datos (${status})`,
    pintar: (datos) => {
      estadoApp.incidencias = Array.isArray(datos) ? datos : [];
      renderizarIncidencias();
    },
  });
}

function cambiarFiltroIncidencias(filtro) {
  estadoApp.filtroIncidencias = filtro;
  renderizarIncidencias();
}

// Report, state change and deletion share one course: on success a toast, the dialog closes and
// the list is read again; a refusal keeps the dialog open with a fixed text (the reply is not read).
function cambiarIncidencias(ruta, opciones, { exito, rechazo, consola, cerrar, pregunta }) {
  return enviarCambio(ruta, opciones, {
    pregunta,
    exito,
    rechazo,
    registro: consola,
    luego: () => {
      cerrar();
      cargarIncidencias();
    },
  });
}

// ---- report ----

function abrirModalCrearIncidencia() {
  $('form-crear-incidencia')?.reset();
  $('input-inc-desc')?.setCustomValidity('');
  abrirModal('modal-crear-incidencia');
}

function cerrarModalCrearIncidencia() {
  cerrarModal('modal-crear-incidencia', RETARDO_CIERRE);
}

async function enviarIncidencia(evento) {
  evento.preventDefault();
  const formulario = new FormData();
  formulario.append('titulo', $('input-inc-titulo').value);
  formulario.append('descripcion', $('input-inc-desc').value);
  const foto = $('input-inc-foto').files?.[0];
  if (foto) formulario.append('imagen', foto);
  await cambiarIncidencias('/incidencias', { metodo: 'POST', formulario }, {
    exito: 'Incidencia reportada correctamente', rechazo: 'Error al reportar incidencia',
    consola: 'Error al crear incidencia:', cerrar: siSigueIgual(evento, cerrarModalCrearIncidencia),
  });
}

// ---- detail ----

function pintarInsigniaDetalle(estado) {
  const insignia = $('modal-incidencia-estado-badge');
  const aspecto = aspectoEstado(estado);
  insignia.className = `${CLASE_BASE_INSIGNIA_DETALLE} ${aspecto.detalle}`;
  // The icon is fixed markup of ours; the words go in as text.
  insignia.innerHTML = aspecto.icono;
  insignia.append(` ${aspecto.textoDetalle}`);
}

function pintarFotoDetalle(url) {
  const img = $('modal-incidencia-img');
  const sinImagen = $('modal-incidencia-no-img');
  if (url) {
    img.src = url;
    img.classList.remove('hidden');
    sinImagen.classList.add('hidden');
  } else {
    img.removeAttribute('src');
    img.classList.add('hidden');
    sinImagen.classList.remove('hidden');
  }
}

// The board, or whoever reported the incident, may manage it.
export function puedeGestionar(usuario, inc) {
  if (!usuario) return false;
  return esJunta(usuario) || (inc.usuario_id !== undefined && inc.usuario_id === usuario.id);
}

function abrirModalDetalleIncidencia(id) {
  const inc = estadoApp.incidencias.find((i) => i.id === id);
  if (!inc) return;
  // A dialog reopened while the previous one is still closing keeps this incident.
  limpiezaPendiente?.();
  limpiezaPendiente = null;
  incidenciaAbiertaId = id;
  $('modal-incidencia-titulo').textContent = inc.titulo ?? '';
  $('modal-incidencia-desc').textContent = inc.descripcion ?? '';
  $('modal-incidencia-fecha').textContent = fechaLocal(inc.fecha_creacion);
  $('modal-incidencia-autor').textContent = inc.autor || 'Usuario';
  $('modal-incidencia-puerta').textContent = textoVivienda(inc.puerta);
  $('modal-incidencia-avatar').textContent = inicialAutor(inc.autor);
  // A state outside the three choices leaves the select with nothing chosen.
  $('select-incidencia-estado').value = ESTADOS_ELEGIBLES.includes(inc.estado) ? inc.estado : '';
  pintarFotoDetalle(inc.foto_url);
  pintarInsigniaDetalle(inc.estado);
  $('admin-incidencia-controls').classList.toggle('hidden', !puedeGestionar(estadoApp.usuario, inc));
  abrirModal('modal-incidencia');
}

function cerrarModalIncidencia() {
  cerrarModal('modal-incidencia', RETARDO_CIERRE);
  limpiezaPendiente?.();
  limpiezaPendiente = trasUnRato(() => {
    incidenciaAbiertaId = null;
    limpiezaPendiente = null;
  }, RETARDO_CIERRE);
}

async function guardarEstadoIncidencia() {
  if (incidenciaAbiertaId === null) return;
  const estado = $('select-incidencia-estado').value;
  if (!ESTADOS_ELEGIBLES.includes(estado)) {
    mostrarMensaje('Elige un estado para la incidencia', 'error');
    return;
  }
  await cambiarIncidencias(`/incidencias/${incidenciaAbiertaId}`, { metodo: 'PUT', json: { estado } }, {
    exito: 'Estado de incidencia actualizado', rechazo: 'Error al actualizar estado',
    consola: 'Error al actualizar incidencia:', cerrar: cerrarModalIncidencia,
  });
}

async function eliminarIncidenciaModal() {
  if (incidenciaAbiertaId === null) return;
  const id = incidenciaAbiertaId;
  await cambiarIncidencias(`/incidencias/${id}`, { metodo: 'DELETE' }, {
    pregunta: () => window.confirm('¿Estás seguro de que deseas eliminar este registro de avería permanentemente?'),
    exito: 'Avería eliminada del registro', rechazo: 'Error al eliminar incidencia',
    consola: 'Error al eliminar incidencia:', cerrar: cerrarModalIncidencia,
  });
}

// Nothing of the community left stays: dialogs closed, the list and the sidebar pill back to their first look.
function limpiarAlSalir() {
  limpiezaPendiente?.();
  limpiezaPendiente = null;
  incidenciaAbiertaId = null;
  for (const id of ['modal-incidencia', 'modal-crear-incidencia']) {
    $(id)?.classList.add('hidden');
    $(`${id}-content`)?.classList.add('scale-95');
  }
  $('form-crear-incidencia')?.reset();
  escribirEnRejilla(HTML_CARGANDO);
  document.querySelector('#nav-incidencias span')?.classList.add('hidden');
}

export const manejadores = {
  cambiarFiltroIncidencias,
  abrirModalCrearIncidencia,
  cerrarModalCrearIncidencia,
  abrirModalDetalleIncidencia,
  cerrarModalIncidencia,
  ...sinEnviosDobles({ guardarEstadoIncidencia, eliminarIncidenciaModal }),
};

$('form-crear-incidencia')?.addEventListener('submit', sinEnvioDoble(enviarIncidencia));

// The form sends line breaks as two characters (CR LF), and the back end counts them so: the
// field's maxlength counts one, so a long text of many lines is stopped here with a clear word.
export const MAX_DESCRIPCION = 5000;
export function longitudEnviada(texto) {
  return String(texto).replace(/\r?\n/g, '\r\n').length;
}
$('input-inc-desc')?.addEventListener('input', (evento) => {
  const campo = evento.target;
  campo.setCustomValidity(longitudEnviada(campo.value) > MAX_DESCRIPCION
    ? `La descripción admite hasta ${MAX_DESCRIPCION} caracteres (cada salto de línea cuenta como dos).`
    : '');
});

export const limpiezasDeLaComunidad = [limpiarAlSalir];
