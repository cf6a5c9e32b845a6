// Questions to the board: the list with its two tabs and its search (both on the client, no
// new request), new public or private questions, the board's official answer and deletion.
import { estadoApp } from '../core/store.js';
import { llamarApi } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { abrirModal, cerrarModal } from '../core/dialogs.js';
import { esJunta } from '../core/roles.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { filtrarConsultas, htmlConsulta, HTML_SIN_CONSULTAS, claseTabConsultas } from './vista-consultas.js';
import { avisarRechazo, enviarCambio } from '../shared/cambios.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';
import { pintarPorTandas, detenerTandas } from '../core/tandas.js';

const RETARDO_CIERRE = 200;

// The tab and the search text last for the page's life (across views), not in the store.
let filtroConsultas = 'todas';
let busquedaConsultas = '';

function renderConsultas() {
  const contenedor = $('consultas-container');
  if (!contenedor) return;
  const usuario = estadoApp.usuario;
  const permisos = { junta: esJunta(usuario), usuarioId: usuario?.id };
  const lista = filtrarConsultas(estadoApp.consultas, {
    filtro: filtroConsultas, busqueda: busquedaConsultas, usuarioId: usuario?.id,
  });
  if (!lista.length) {
    detenerTandas(contenedor);
    contenedor.innerHTML = HTML_SIN_CONSULTAS;
    return;
  }
  pintarPorTandas(contenedor, lista, (parte) => parte.map((c) => htmlConsulta(c, permisos)).join(''));
}

export function cargarConsultas() {
  return cargarEnVista('consultas-container', {
    leer: () => llamarApi('/consultas'),
    rechazo: 'Error al cargar consultas',
    pintar: (datos) => {
      if (!Array.isArray(datos)) throw new TypeError('La respuesta no es una lista de consultas');
      estadoApp.consultas = datos;
      renderConsultas();
    },
  });
}

function marcarTab(tab) {
  document.querySelectorAll('.tab-cons-btn').forEach((b) => { b.className = claseTabConsultas(false); });
  const boton = $(`tab-cons-${tab}`);
  if (boton) boton.className = claseTabConsultas(true);
}

function filterConsultas(tab) {
  filtroConsultas = tab === 'mias' ? 'mias' : 'todas';
  marcarTab(filtroConsultas);
  renderConsultas();
}

function handleSearchConsultas() {
  busquedaConsultas = ($('search-consultas')?.value ?? '').toLowerCase();
  renderConsultas();
}

// Sending, answering and deleting share one course: a success toast, the dialog closes and the
// list is read again.
function cambiarConsultas(ruta, opciones, { exito, rechazo, cerrar, pregunta }) {
  return enviarCambio(ruta, opciones, {
    pregunta,
    exito,
    rechazo,
    registro: 'Error en consultas:',
    luego: () => {
      cerrar?.();
      cargarConsultas();
    },
  });
}

const toastError = (texto) => () => mostrarMensaje(texto, 'error');

// ---- new question ----

function abrirModalConsulta() {
  $('form-consulta')?.reset();
  abrirModal('modal-consulta');
}

function cerrarModalConsulta() {
  cerrarModal('modal-consulta', RETARDO_CIERRE);
}

function enviarConsulta(evento) {
  evento.preventDefault();
  const json = {
    titulo: $('input-cons-titulo').value,
    mensaje: $('input-cons-mensaje').value,
    es_publica: $('input-cons-publica').checked,
  };
  return cambiarConsultas('/consultas', { metodo: 'POST', json }, {
    exito: 'Consulta enviada correctamente', rechazo: toastError('Error al enviar la consulta'), cerrar: siSigueIgual(evento, cerrarModalConsulta),
  });
}

// ---- answer ----

// The question's text comes from the store by its id, exactly as it was received.
function abrirModalResponder(id) {
  const consulta = (estadoApp.consultas ?? []).find((c) => c.id === id);
  if (!consulta) return;
  // A fresh dialog: an answer still on its way from the last one no longer closes it.
  $('form-responder-consulta')?.reset();
  $('input-resp-id').value = String(consulta.id);
  $('text-cons-mensaje-preview').textContent = consulta.mensaje ?? '';
  $('input-resp-mensaje').value = '';
  abrirModal('modal-responder-consulta', 'modal-responder-content');
}

function cerrarModalResponder() {
  cerrarModal('modal-responder-consulta', RETARDO_CIERRE, 'modal-responder-content');
}

function enviarRespuesta(evento) {
  evento.preventDefault();
  const id = $('input-resp-id').value;
  return cambiarConsultas(`/consultas/${encodeURIComponent(id)}/responder`, {
    metodo: 'PUT', json: { respuesta: $('input-resp-mensaje').value },
  }, { exito: 'Respuesta enviada', rechazo: toastError('Error al enviar respuesta'), cerrar: siSigueIgual(evento, cerrarModalResponder) });
}

// ---- delete ----

function eliminarConsulta(id) {
  return cambiarConsultas(`/consultas/${encodeURIComponent(id)}`, { metodo: 'DELETE' }, {
    pregunta: () => window.confirm('¿Seguro que quieres eliminar esta consulta?'),
    exito: 'Consulta eliminada', rechazo: (r) => avisarRechazo(r, 'No se pudo eliminar la consulta'),
  });
}

// The next user starts from a fresh view: first tab, no search, no cards, dialogs closed.
function limpiarAlSalir() {
  filtroConsultas = 'todas';
  busquedaConsultas = '';
  marcarTab('todas');
  const busqueda = $('search-consultas');
  if (busqueda) busqueda.value = '';
  const contenedor = $('consultas-container');
  detenerTandas(contenedor);
  if (contenedor) contenedor.innerHTML = '';
  for (const [modal, tarjeta] of [['modal-consulta', 'modal-consulta-content'], ['modal-responder-consulta', 'modal-responder-content']]) {
    $(modal)?.classList.add('hidden');
    $(tarjeta)?.classList.add('scale-95');
  }
  $('form-consulta')?.reset();
  $('form-responder-consulta')?.reset();
  const vista = $('text-cons-mensaje-preview');
  if (vista) vista.textContent = '';
}

export const manejadores = {
  filterConsultas, handleSearchConsultas, abrirModalConsulta, cerrarModalConsulta,
  abrirModalResponder, cerrarModalResponder, ...sinEnviosDobles({ eliminarConsulta }),
};

$('form-consulta')?.addEventListener('submit', sinEnvioDoble(enviarConsulta));
$('form-responder-consulta')?.addEventListener('submit', sinEnvioDoble(enviarRespuesta));

export const limpiezasDeLaComunidad = [limpiarAlSalir];
