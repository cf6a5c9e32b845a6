// Opinion polls: the active and finished sections, voting, the board's editor and deletion,
// and each card's anonymous comment area.
import { estadoApp } from '../core/store.js';
import { urlBaseArchivos } from '../core/config.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { abrirModal, cerrarModal } from '../core/dialogs.js';
import { esJunta } from '../core/roles.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { ocuparBoton } from '../core/progreso.js';
import { avisarRechazo, borrarTrasConfirmar } from '../shared/cambios.js';
import { parsearJsonOrdenado } from '../core/json-ordenado.js';
import {
  dividirVotaciones, htmlActivas, htmlPasadas, opcionesDe, fechaParaCampo, lineasOpciones, htmlComentarios,
  HTML_CARGANDO_COMENTARIOS, HTML_ERROR_COMENTARIOS, MAX_COMENTARIO, AVISO_COMENTARIO,
} from './vista.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';
import { pintarPorTandas } from '../core/tandas.js';

const RETARDO_CIERRE = 200;

// A refusal's reply read as JSON; one that is not JSON ends like a network failure.
async function leerRechazo(respuesta) {
  return respuesta.json();
}

export function renderVotaciones(lista) {
  const activas = $('votacion-activa-container');
  const pasadas = $('votaciones-pasadas-container');
  if (!activas || !pasadas) return;
  const opciones = { junta: esJunta(estadoApp.usuario), urlBaseArchivos };
  const secciones = dividirVotaciones(Array.isArray(lista) ? lista : []);
  pintarPorTandas(activas, secciones.activas, (parte) => htmlActivas(parte, opciones));
  pintarPorTandas(pasadas, secciones.finalizadas, (parte) => htmlPasadas(parte, opciones));
}

// The loading state and the error show in their own line, with the two sections hidden.
export function cargarVotaciones() {
  return cargarEnVista('votaciones-estado', {
    leer: () => llamarApi('/votaciones'),
    filas: ['votaciones-seccion-activas', 'votaciones-seccion-pasadas'],
    rechazo: 'Error al cargar consultas',
    // Read keeping the options' key order: JSON.parse would put "5" before "10".
    convertir: async (respuesta) => parsearJsonOrdenado(await respuesta.text()),
    pintar: (datos) => {
      estadoApp.votaciones = Array.isArray(datos) ? datos : [];
      renderVotaciones(estadoApp.votaciones);
    },
  });
}

const buscarVotacion = (id) => (estadoApp.votaciones || []).find((v) => String(v.id) === String(id));

// ---- voting ----

export async function emitirVoto(id, opcion) {
  try {
    const respuesta = await llamarApi(`/votaciones/${id}/votar`, { metodo: 'POST', json: { opcion } });
    if (respuesta.ok) {
      mostrarMensaje('¡Tu opinión ha sido registrada!');
      await cargarVotaciones();
      return;
    }
    mostrarMensaje(mensajeDe(await leerRechazo(respuesta), 'No se pudo registrar la respuesta'), 'error');
  } catch (error) {
    console.error('Error al votar:', error);
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  }
}

// The vote buttons hand over the option's position; its text comes from the store, exactly as stored.
function votarOpcion(id, indice) {
  const opcion = opcionesDe(buscarVotacion(id))[indice];
  if (opcion) return emitirVoto(id, opcion[0]);
  return undefined;
}

// ---- editor ----

export function abrirModalVotacion(id) {
  const formulario = $('form-votacion');
  if (!formulario) return;
  formulario.reset();
  const votacion = id === undefined || id === null || id === '' ? null : buscarVotacion(id);
  $('input-vot-id').value = votacion ? String(votacion.id) : '';
  const opciones = $('input-vot-opciones');
  if (votacion) {
    $('modal-votacion-titulo-text').textContent = 'Editar Sondeo';
    $('btn-submit-votacion').textContent = 'Guardar Cambios';
    $('input-vot-titulo').value = votacion.titulo ?? '';
    $('input-vot-desc').value = votacion.descripcion ?? '';
    opciones.value = opcionesDe(votacion).map(([texto]) => texto).join('\n');
    opciones.disabled = true;
    $('input-vot-fin').value = fechaParaCampo(votacion.fecha_fin);
    $('select-vot-estado').value = votacion.estado;
    $('edit-status-container').classList.remove('hidden');
  } else {
    $('modal-votacion-titulo-text').textContent = 'Nuevo Sondeo';
    $('btn-submit-votacion').textContent = 'Crear Sondeo';
    opciones.disabled = false;
    $('edit-status-container').classList.add('hidden');
  }
  abrirModal('modal-votacion');
}

const editarVotacion = (id) => abrirModalVotacion(id);

export function cerrarModalVotacion() {
  cerrarModal('modal-votacion', RETARDO_CIERRE);
}

// The multipart body in the order the back end reads it: the options only on creation, the
// state only on an edit, the photo only when one is chosen.
export function formularioVotacion({ titulo, descripcion, fechaFin, estado, opciones, foto, edicion }) {
  const datos = new FormData();
  datos.append('titulo', titulo);
  datos.append('descripcion', descripcion);
  datos.append('fecha_fin', fechaFin);
  if (edicion) datos.append('estado', estado);
  else datos.append('opciones', JSON.stringify(lineasOpciones(opciones)));
  if (foto) datos.append('imagen', foto);
  return datos;
}

async function guardarVotacion(evento) {
  evento.preventDefault();
  const id = $('input-vot-id').value;
  const edicion = id !== '';
  const formulario = formularioVotacion({
    titulo: $('input-vot-titulo').value,
    descripcion: $('input-vot-desc').value,
    fechaFin: $('input-vot-fin').value,
    estado: $('select-vot-estado').value,
    opciones: $('input-vot-opciones').value,
    foto: $('input-vot-foto').files?.[0],
    edicion,
  });
  try {
    const respuesta = await llamarApi(edicion ? `/votaciones/${id}` : '/votaciones', { metodo: edicion ? 'PUT' : 'POST', formulario });
    if (respuesta.ok) {
      mostrarMensaje(edicion ? 'Sondeo actualizado' : 'Sondeo creado');
      siSigueIgual(evento, cerrarModalVotacion)();
      await cargarVotaciones();
      return;
    }
    mostrarMensaje(mensajeDe(await leerRechazo(respuesta), 'Error al guardar sondeo'), 'error');
  } catch {
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  }
}

export function borrarVotacion(id) {
  return borrarTrasConfirmar('¿Estás seguro de eliminar este sondeo? Se perderán todos los datos registrados.', `/votaciones/${id}`, {
    exito: 'Sondeo eliminado', rechazo: (r) => avisarRechazo(r, 'No se pudo eliminar el sondeo'), luego: () => cargarVotaciones(),
  });
}

// ---- comments ----

export function toggleComentarios(id) {
  const caja = $(`comentarios-box-${id}`);
  if (!caja) return;
  if (caja.classList.contains('hidden')) {
    caja.classList.remove('hidden');
    loadComentarios(id);
  } else {
    caja.classList.add('hidden');
  }
}

function escribirLista(id, html) {
  const lista = $(`comentarios-lista-${id}`);
  if (lista) lista.innerHTML = html;
}

export async function loadComentarios(id) {
  escribirLista(id, HTML_CARGANDO_COMENTARIOS);
  try {
    const respuesta = await llamarApi(`/votaciones/${id}/comentarios`);
    // A refused list says so instead of leaving the spinner.
    if (!respuesta.ok) {
      escribirLista(id, HTML_ERROR_COMENTARIOS);
      return;
    }
    const datos = await respuesta.json();
    renderComentarios(id, Array.isArray(datos) ? datos : []);
  } catch (error) {
    console.error('Error al cargar comentarios:', error);
    escribirLista(id, HTML_ERROR_COMENTARIOS);
  }
}

export function renderComentarios(id, lista) {
  escribirLista(id, htmlComentarios(id, lista, { junta: esJunta(estadoApp.usuario) }));
}

export function updateCharCounter(id) {
  const campo = $(`input-comm-${id}`);
  const contador = $(`counter-comm-${id}`);
  if (!campo || !contador) return;
  const largo = campo.value.length;
  contador.textContent = `${largo} / ${MAX_COMENTARIO}`;
  contador.classList.toggle('text-amber-500', largo > AVISO_COMENTARIO);
  contador.classList.toggle('text-gray-400', largo <= AVISO_COMENTARIO);
}

export async function postComentario(id) {
  const campo = $(`input-comm-${id}`);
  const boton = $(`btn-comm-${id}`);
  if (!campo) return;
  const contenido = campo.value.trim();
  if (!contenido) return;
  const liberar = ocuparBoton(boton, null);
  try {
    const respuesta = await llamarApi(`/votaciones/${id}/comentarios`, { metodo: 'POST', json: { contenido } });
    if (respuesta.ok) {
      campo.value = '';
      updateCharCounter(id);
      loadComentarios(id);
      return;
    }
    mostrarMensaje(mensajeDe(await leerRechazo(respuesta), 'Error al comentar'), 'error');
  } catch {
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  } finally {
    liberar();
  }
}

export function eliminarComentario(id, comentarioId) {
  return borrarTrasConfirmar('¿Eliminar este comentario?', `/votaciones/${id}/comentarios/${comentarioId}`, {
    rechazo: (r) => avisarRechazo(r, 'No se pudo eliminar el comentario'), sinConexion: 'Error al eliminar', luego: () => { loadComentarios(id); },
  });
}

// Nothing of a signed-out user stays: the editor closed and emptied, the sections back.
function limpiarAlSalir() {
  $('modal-votacion')?.classList.add('hidden');
  $('modal-votacion-content')?.classList.add('scale-95');
  $('form-votacion')?.reset();
}

// One vote at a time per poll, whichever option is pressed.
const porVotacion = { clave: (id) => id };

export const manejadores = {
  cargarVotaciones, abrirModalVotacion, editarVotacion, cerrarModalVotacion,
  emitirVoto: sinEnvioDoble(emitirVoto, porVotacion), votarOpcion: sinEnvioDoble(votarOpcion, porVotacion),
  toggleComentarios, loadComentarios, renderComentarios, updateCharCounter,
  ...sinEnviosDobles({ borrarVotacion, postComentario, eliminarComentario }),
};

$('form-votacion')?.addEventListener('submit', sinEnvioDoble(guardarVotacion));
$('btn-nueva-votacion')?.addEventListener('click', () => abrirModalVotacion());

export const limpiezasDeLaComunidad = [limpiarAlSalir];
