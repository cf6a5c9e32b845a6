// The notice board: the board's official notices, pinned and urgent ones, and the home wall's
// banner, which this loader fills. The list is read from the back end whenever it is needed.
import { estadoApp } from '../core/store.js';
import { llamarApi, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { abrirModal, cerrarModal } from '../core/dialogs.js';
import { esJunta } from '../core/roles.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { htmlAvisos, ordenarAvisos, elegirAlerta, HTML_CARGANDO_AVISOS } from './vista-avisos.js';
import { avisarRechazo, borrarTrasConfirmar } from '../shared/cambios.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';
import { pintarPorTandas } from '../core/tandas.js';

const RETARDO_CIERRE = 300;

// The notices of a reply; anything but an array is an unreadable reply.
async function listaDe(respuesta) {
  const datos = await respuesta.json();
  if (!Array.isArray(datos)) throw new TypeError('La respuesta no es una lista de avisos');
  return datos;
}

// The board as the back end has it now (the status is not looked at: the body decides).
async function leerAvisos() {
  return listaDe(await llamarApi('/avisos'));
}

function renderAvisos(lista) {
  const contenedor = $('contenedor-avisos');
  if (!contenedor) return;
  const conControles = esJunta(estadoApp.usuario);
  // Sorted once; each batch is a run of the sorted list, which the card template keeps in order.
  pintarPorTandas(contenedor, ordenarAvisos(lista), (parte) => htmlAvisos(parte, conControles));
}

function mostrarAlertaGlobal(lista) {
  const banner = $('alerta-global');
  const titulo = $('alerta-global-titulo');
  const contenido = $('alerta-global-contenido');
  if (!banner || !titulo || !contenido) return;
  const aviso = elegirAlerta(lista);
  if (aviso) {
    titulo.textContent = aviso.titulo ?? '';
    contenido.textContent = aviso.contenido ?? '';
  }
  banner.classList.toggle('hidden', !aviso);
}

export function cargarAvisos() {
  return cargarEnVista('contenedor-avisos', {
    leer: () => llamarApi('/avisos'),
    rechazo: () => 'Error al cargar avisos',
    pintar: (lista) => {
      if (!Array.isArray(lista)) throw new TypeError('La respuesta no es una lista de avisos');
      renderAvisos(lista);
      mostrarAlertaGlobal(lista);
    },
  });
}

async function abrirModalAviso(id) {
  const formulario = $('form-aviso');
  if (!formulario) return;
  formulario.reset();
  $('input-aviso-id').value = '';
  if (id === undefined || id === null) {
    $('modal-aviso-titulo').textContent = 'Nuevo Aviso';
  } else {
    $('modal-aviso-titulo').textContent = 'Editar Aviso';
    // Without the notice the form would be empty with no id, and saving it would publish a
    // second notice: the dialog then stays closed.
    let aviso;
    try {
      aviso = (await leerAvisos()).find((a) => a.id === id);
    } catch (error) {
      console.error('Error al cargar aviso para editar:', error);
      mostrarMensaje('No se pudo cargar el aviso para editarlo', 'error');
      return;
    }
    if (!aviso) {
      mostrarMensaje('El aviso ya no existe', 'error');
      return;
    }
    $('input-aviso-id').value = String(aviso.id);
    $('input-aviso-titulo').value = aviso.titulo ?? '';
    $('input-aviso-contenido').value = aviso.contenido ?? '';
    $('select-aviso-tipo').value = aviso.tipo ?? 'general';
    $('checkbox-aviso-destacado').checked = Boolean(aviso.es_destacado);
  }
  abrirModal('modal-aviso');
}

function cerrarModalAviso() {
  cerrarModal('modal-aviso', RETARDO_CIERRE);
}

async function guardarAviso(evento) {
  evento.preventDefault();
  const id = $('input-aviso-id').value;
  const json = {
    titulo: $('input-aviso-titulo').value,
    contenido: $('input-aviso-contenido').value,
    tipo: $('select-aviso-tipo').value,
    es_destacado: $('checkbox-aviso-destacado').checked,
  };
  try {
    const respuesta = id
      ? await llamarApi(`/avisos/${encodeURIComponent(id)}`, { metodo: 'PUT', json })
      : await llamarApi('/avisos', { metodo: 'POST', json });
    if (!respuesta.ok) {
      mostrarMensaje('Error al guardar el aviso', 'error');
      return;
    }
    mostrarMensaje(id ? 'Aviso actualizado' : 'Nuevo aviso publicado');
    siSigueIgual(evento, cerrarModalAviso)();
    cargarAvisos();
  } catch (error) {
    console.error('Error al guardar aviso:', error);
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  }
}

// The record goes back whole with its pinned state turned; one no longer on the board sends nothing.
async function toggleDestacado(id, destacado) {
  try {
    const aviso = (await leerAvisos()).find((a) => a.id === id);
    if (!aviso) {
      mostrarMensaje('El aviso ya no existe', 'error');
      return;
    }
    const respuesta = await llamarApi(`/avisos/${encodeURIComponent(id)}`, {
      metodo: 'PUT', json: { ...aviso, es_destacado: destacado },
    });
    if (!respuesta.ok) {
      await avisarRechazo(respuesta, 'No se pudo cambiar el destacado del aviso');
      return;
    }
    mostrarMensaje(destacado ? 'Fijado en la parte superior' : 'Aviso desfijado');
    cargarAvisos();
  } catch (error) {
    console.error('Error al destacar:', error);
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  }
}

function eliminarAviso(id) {
  return borrarTrasConfirmar('¿Eliminar este aviso de forma permanente?', `/avisos/${encodeURIComponent(id)}`, {
    exito: 'Aviso eliminado', rechazo: 'Error al eliminar aviso', registro: 'Error al eliminar:', luego: () => { cargarAvisos(); },
  });
}

// The next user starts from a fresh page: no banner, no notices, the dialog closed and empty.
function limpiarAlSalir() {
  $('alerta-global')?.classList.add('hidden');
  for (const id of ['alerta-global-titulo', 'alerta-global-contenido']) {
    const el = $(id);
    if (el) el.textContent = '';
  }
  $('modal-aviso')?.classList.add('hidden');
  $('modal-aviso-content')?.classList.add('scale-95');
  $('form-aviso')?.reset();
  const contenedor = $('contenedor-avisos');
  if (contenedor) contenedor.innerHTML = HTML_CARGANDO_AVISOS;
}

export const manejadores = { abrirModalAviso, cerrarModalAviso, ...sinEnviosDobles({ toggleDestacado, eliminarAviso }) };

$('form-aviso')?.addEventListener('submit', sinEnvioDoble(guardarAviso));

export const limpiezasDeLaComunidad = [limpiarAlSalir];
