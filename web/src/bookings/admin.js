// The facility editor of the board: the list, the editor with its configuration and usage
// tabs, the weekly schedule with its slices, saving and deleting.
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { borrarTrasConfirmar } from '../shared/cambios.js';
import { fechaHoyLocal } from './slots.js';
import {
  htmlListaAdmin, htmlHorarios, htmlUso, htmlErrorUso, HTML_CARGANDO_USO,
  horariosPorDefecto, nuevoTramo, errorDeTramos, errorDeNombreInstalacion,
} from './vista.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';

const CLASES_TAB_ACTIVA = ['bg-white', 'text-gray-900', 'shadow-sm'];
const CLASES_TAB_INACTIVA = ['text-gray-500'];

export function renderInstalacionesAdmin() {
  const lista = $('admin-instalaciones-list');
  if (!lista) return;
  lista.innerHTML = htmlListaAdmin(estadoApp.instalacionesAdmin, estadoApp.selectedInstalacionAdmin?.id);
}

function loadAdminInstalaciones() {
  return cargarEnVista('admin-instalaciones-list', {
    leer: () => llamarApi('/instalaciones'),
    pintar: (datos) => {
      estadoApp.instalacionesAdmin = Array.isArray(datos) ? datos : [];
      renderInstalacionesAdmin();
    },
  });
}

export function renderHorariosEditor() {
  const contenedor = $('admin-instalacion-dias');
  if (!contenedor) return;
  contenedor.innerHTML = htmlHorarios(estadoApp.horariosEditDia);
}

function mostrarEditor(titulo, conPestanas) {
  $('admin-editor-titulo').textContent = titulo;
  $('admin-instalacion-tabs-bar').classList.toggle('hidden', !conPestanas);
  switchInstTab('config');
  $('admin-instalacion-vacio').classList.add('hidden');
  $('admin-instalacion-editor').classList.remove('hidden');
}

// A stored slot length the select does not offer gets an option of its own, so that opening
// and saving such a facility keeps its length instead of sending an empty one.
function ponerDuracion(minutos) {
  const select = $('input-inst-duracion');
  const valor = String(minutos);
  if (![...select.options].some((o) => o.value === valor)) {
    const opcion = document.createElement('option');
    opcion.value = valor;
    opcion.textContent = `${valor} minutos`;
    select.append(opcion);
  }
  select.value = valor;
}

function seleccionarInstalacionAdmin(id) {
  const inst = estadoApp.instalacionesAdmin.find((i) => i.id === id);
  if (!inst) return;
  estadoApp.selectedInstalacionAdmin = inst;
  renderInstalacionesAdmin();
  $('input-inst-id').value = String(inst.id);
  $('input-inst-nombre').value = inst.nombre ?? '';
  ponerDuracion(inst.duracion_minutos ?? 60);
  $('input-inst-limite').value = String(inst.limite_reservas ?? 1);
  $('input-inst-periodo').value = inst.periodo_limite || 'dia';
  $('input-inst-normas').value = inst.normas || '';
  // Edits touch the stored record only through a save.
  estadoApp.horariosEditDia = structuredClone(Array.isArray(inst.horarios) ? inst.horarios : []);
  renderHorariosEditor();
  mostrarEditor('Editar Instalación', true);
}

function abrirCrearInstalacion() {
  estadoApp.selectedInstalacionAdmin = null;
  renderInstalacionesAdmin();
  $('input-inst-id').value = '';
  $('input-inst-nombre').value = '';
  ponerDuracion(60);
  $('input-inst-limite').value = '1';
  $('input-inst-periodo').value = 'dia';
  $('input-inst-normas').value = '';
  estadoApp.horariosEditDia = horariosPorDefecto();
  renderHorariosEditor();
  mostrarEditor('Nueva Instalación', false);
}

function cerrarEditorInstalacion() {
  estadoApp.selectedInstalacionAdmin = null;
  renderInstalacionesAdmin();
  $('admin-instalacion-vacio')?.classList.remove('hidden');
  $('admin-instalacion-editor')?.classList.add('hidden');
}

async function eliminarInstalacionActual() {
  const id = $('input-inst-id').value;
  if (!id) return;
  await borrarTrasConfirmar('¿Estás seguro de que deseas eliminar esta instalación y todas sus reservas permanentemente?', `/instalaciones/${encodeURIComponent(id)}`, {
    exito: 'Instalación eliminada con éxito!',
    rechazo: 'Error al eliminar la instalación',
    registro: 'Error eliminando instalación:',
    luego: () => {
      cerrarEditorInstalacion();
      return loadAdminInstalaciones();
    },
  });
}

function toggleDiaHorario(d) {
  const dia = estadoApp.horariosEditDia[d];
  if (!dia) return;
  dia.activo = !dia.activo;
  renderHorariosEditor();
}

function agregarTramoHorario(d) {
  const dia = estadoApp.horariosEditDia[d];
  if (!dia) return;
  if (!Array.isArray(dia.tramos)) dia.tramos = [];
  dia.tramos.push(nuevoTramo());
  renderHorariosEditor();
}

function eliminarTramoHorario(d, t) {
  const tramos = estadoApp.horariosEditDia[d]?.tramos;
  if (!Array.isArray(tramos)) return;
  tramos.splice(t, 1);
  renderHorariosEditor();
}

function actualizarTramoValor(d, t, clave, valor) {
  const tramo = estadoApp.horariosEditDia[d]?.tramos?.[t];
  if (tramo && (clave === 'inicio' || clave === 'fin')) tramo[clave] = valor;
}

function pintarPestana(boton, activa) {
  boton.classList.remove(...(activa ? CLASES_TAB_INACTIVA : CLASES_TAB_ACTIVA));
  boton.classList.add(...(activa ? CLASES_TAB_ACTIVA : CLASES_TAB_INACTIVA));
}

function switchInstTab(tab) {
  const config = $('tab-inst-config');
  const uso = $('tab-inst-uso');
  const formulario = $('form-instalacion-admin');
  const bloqueUso = $('admin-instalacion-uso-container');
  if (!config || !uso || !formulario || !bloqueUso) return;
  if (tab !== 'config' && tab !== 'uso') return;
  const enUso = tab === 'uso';
  pintarPestana(config, !enUso);
  pintarPestana(uso, enUso);
  formulario.classList.toggle('hidden', enUso);
  bloqueUso.classList.toggle('hidden', !enUso);
  if (enUso && estadoApp.selectedInstalacionAdmin) cargarUsoInstalacion(estadoApp.selectedInstalacionAdmin.id);
}

async function cargarUsoInstalacion(id) {
  const lista = $('admin-instalacion-uso-lista');
  if (!lista) return;
  lista.innerHTML = HTML_CARGANDO_USO;
  try {
    const respuesta = await llamarApi(`/instalaciones/${Number(id)}/reservas`);
    if (!respuesta.ok) {
      lista.innerHTML = htmlErrorUso('Error al cargar historial de uso.');
      return;
    }
    const datos = await respuesta.json();
    lista.innerHTML = htmlUso(Array.isArray(datos) ? datos : [], fechaHoyLocal());
  } catch (error) {
    console.error('Error cargando uso:', error);
    lista.innerHTML = htmlErrorUso('Error de conexión.');
  }
}

async function handleGuardarInstalacion(evento) {
  evento.preventDefault();
  const id = $('input-inst-id').value;
  const nombre = $('input-inst-nombre').value.trim();
  const error = errorDeTramos(estadoApp.horariosEditDia) ?? errorDeNombreInstalacion(nombre, estadoApp.instalacionesAdmin, id);
  if (error) {
    mostrarMensaje(error, 'error');
    return;
  }
  const cuerpo = {
    nombre,
    duracion_minutos: parseInt($('input-inst-duracion').value, 10),
    limite_reservas: parseInt($('input-inst-limite').value, 10),
    periodo_limite: $('input-inst-periodo').value,
    normas: $('input-inst-normas').value,
    horarios: estadoApp.horariosEditDia,
  };
  const ruta = id ? `/instalaciones/${encodeURIComponent(id)}` : '/instalaciones';
  try {
    const respuesta = await llamarApi(ruta, { metodo: id ? 'PUT' : 'POST', json: cuerpo });
    if (!respuesta.ok) {
      const datos = await respuesta.json();
      mostrarMensaje(mensajeDe(datos, 'Error al guardar la instalación'), 'error');
      return;
    }
    mostrarMensaje(id ? 'Instalación actualizada con éxito!' : 'Instalación creada con éxito!');
    siSigueIgual(evento, cerrarEditorInstalacion)();
    await loadAdminInstalaciones();
  } catch (error2) {
    console.error('Error guardando instalación:', error2);
    mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
  }
}

function limpiarAlSalir() {
  cerrarEditorInstalacion();
  const uso = $('admin-instalacion-uso-lista');
  if (uso) uso.innerHTML = '';
  const dias = $('admin-instalacion-dias');
  if (dias) dias.innerHTML = '';
  $('form-instalacion-admin')?.reset();
}

export const manejadores = {
  loadAdminInstalaciones,
  seleccionarInstalacionAdmin,
  abrirCrearInstalacion,
  cerrarEditorInstalacion,
  ...sinEnviosDobles({ eliminarInstalacionActual }),
  toggleDiaHorario,
  agregarTramoHorario,
  eliminarTramoHorario,
  actualizarTramoValor,
  switchInstTab,
  cargarUsoInstalacion,
};

$('form-instalacion-admin')?.addEventListener('submit', sinEnvioDoble(handleGuardarInstalacion));

export const limpiezasDeLaComunidad = [limpiarAlSalir];

export { loadAdminInstalaciones };
