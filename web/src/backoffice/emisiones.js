// The periodic fee receipts: the list the back end proposes (one line per client community), its
// figures, the preview with an editable concept, single and mass issue, and the remittance CSV.
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe } from '../core/api.js';
import { mostrarModal, ocultarModal } from '../core/dialogs.js';
import { formatearMoneda, contar } from '../core/format.js';
import { esOperador } from '../core/roles.js';
import { sinEnviosDobles } from '../core/envio.js';
import { guardarArchivo } from '../core/descarga.js';
import { botonOcupado } from './facturas.js';
import { loadMasterComunidades, registrarSubtabMaster, subtabVisible } from './carga.js';
import { pintarTablaPorTandas, vaciarTabla } from '../core/tandas.js';
import { unaVezPorFotograma } from '../core/fotograma.js';
import {
  conceptoPrevia, csvRemesa, htmlFilaEmision, htmlMarcoEmisiones, lineasAMostrar, HTML_CARGANDO_EMISIONES, HTML_CONSULTANDO, HTML_ERROR_EMISIONES,
  nombreRemesa, resumenEmisiones, textoConfirmacionMasiva, textosPrevia,
} from './emisiones-vista.js';
import { $ } from '../core/dom.js';

const lineas = () => (Array.isArray(estadoApp.masterEmisiones?.items) ? estadoApp.masterEmisiones.items : []);

export function renderEmisionesMaster() {
  const contenedor = $('contenedor-master-emisiones');
  if (!contenedor) return;
  const { vacio, lineas } = lineasAMostrar(estadoApp.masterEmisiones, $('input-busqueda-emisiones')?.value);
  pintarTablaPorTandas(contenedor, lineas, { vacio, marco: htmlMarcoEmisiones(), clave: (l) => l.id, html: htmlFilaEmision });
}

function escribir(id, texto) {
  const elemento = $(id);
  if (elemento) elemento.textContent = texto;
}

function pintarCifras() {
  const r = resumenEmisiones(lineas());
  escribir('emisiones-kpi-pendientes', String(r.listos));
  escribir('emisiones-kpi-total', formatearMoneda(r.total, { exacto: true }));
  escribir('emisiones-kpi-emitidas', String(r.enCobro));
  escribir('emisiones-kpi-gratuitas', String(r.gratuitas));
  const boton = $('btn-ejecutar-emision-masiva');
  if (!boton) return;
  boton.classList.toggle('opacity-50', r.listos === 0);
  boton.classList.toggle('pointer-events-none', r.listos === 0);
  boton.title = r.listos === 0 ? 'No hay recibos listos para emitir' : `Emitir ${contar(r.listos, 'recibo listo', 'recibos listos')}`;
}

export async function cargarEmisionesMaster() {
  if (!esOperador(estadoApp.usuario)) return;
  const contenedor = $('contenedor-master-emisiones');
  vaciarTabla(contenedor, HTML_CONSULTANDO);
  try {
    const respuesta = await llamarApi('/master/emisiones/previa');
    if (!respuesta.ok) throw new Error(`HTTP ${respuesta.status}`);
    const datos = await respuesta.json();
    // A reply that arrives after a sign-out belongs to no one now.
    if (!esOperador(estadoApp.usuario)) return;
    estadoApp.masterEmisiones = datos;
    pintarCifras();
    // A hidden table is drawn when its sub-tab is shown.
    if (subtabVisible('emisiones')) renderEmisionesMaster();
  } catch (error) {
    console.error('Error al cargar emisiones:', error);
    vaciarTabla(contenedor, HTML_ERROR_EMISIONES);
  }
}

const filtrarEmisionesMaster = unaVezPorFotograma(renderEmisionesMaster);

// ---- preview ----

function abrirModalPreviaEmision(id) {
  const linea = lineas().find((l) => l.id === id);
  if (!linea) return;
  estadoApp.comunidadEmisionPrevia = linea;
  for (const [idElemento, texto] of Object.entries(textosPrevia(linea))) escribir(idElemento, texto);
  const concepto = $('previa-input-concepto');
  if (concepto) concepto.value = conceptoPrevia(linea);
  mostrarModal('modal-master-previa-emision');
}

function cerrarModalPreviaEmision() {
  ocultarModal('modal-master-previa-emision');
  estadoApp.comunidadEmisionPrevia = null;
}

// After every issue the whole back office, then the list, are read again.
async function recargarTrasEmitir() {
  await loadMasterComunidades();
  await cargarEmisionesMaster();
}

// One issue request and its answer: the reply's message on success and on refusal; a network
// failure or a reply that is not JSON gets the console text and the connection text.
async function emitir(cuerpo, { exito, rechazo, consola, conexion, alEmitir = () => {} }) {
  try {
    const respuesta = await llamarApi('/master/emisiones/generar', { metodo: 'POST', json: cuerpo });
    const datos = await respuesta.json();
    if (!respuesta.ok) {
      window.alert(mensajeDe(datos, rechazo));
      return;
    }
    alEmitir();
    window.alert(mensajeDe(datos, exito));
    await recargarTrasEmitir();
  } catch (error) {
    console.error(consola, error);
    window.alert(conexion);
  }
}

async function confirmarEmisionDesdePrevia() {
  const linea = estadoApp.comunidadEmisionPrevia;
  if (!linea) return;
  const concepto = $('previa-input-concepto')?.value.trim() || linea.concepto_sugerido;
  const restaurar = botonOcupado($('btn-confirmar-emision-previa'), 'Emitiendo recibo oficial...');
  try {
    await emitir({ comunidad_id: linea.id, concepto, base_imponible: linea.cuota_base }, {
      exito: '¡Recibo oficial emitido con éxito!', rechazo: 'Error al emitir recibo',
      consola: 'Error al confirmar emisión:', conexion: 'Error de conexión al emitir el recibo.',
      alEmitir: cerrarModalPreviaEmision,
    });
  } finally {
    restaurar();
  }
}

async function handleEmitirReciboIndividual(id) {
  if (id === '' || id === null || id === undefined) return;
  await emitir({ comunidad_id: id }, {
    exito: '¡Recibo emitido con éxito!', rechazo: 'Error al emitir recibo',
    consola: 'Error al emitir recibo individual:', conexion: 'Error de conexión al emitir recibo.',
  });
}

async function handleEjecutarEmisionMasiva() {
  const totales = estadoApp.masterEmisiones?.totales;
  if (!totales || !totales.count_listos) {
    window.alert('No hay cuotas listas para emitir.');
    return;
  }
  if (!window.confirm(textoConfirmacionMasiva(totales))) return;
  const restaurar = botonOcupado($('btn-ejecutar-emision-masiva'), 'Generando recibos...');
  try {
    await emitir({}, {
      exito: '¡Emisión generada con éxito!', rechazo: 'Error al generar emisión',
      consola: 'Error al emitir masivamente:', conexion: 'Error de conexión al generar la emisión.',
    });
  } finally {
    restaurar();
  }
}

// ---- remittance ----

function exportarRemesaCSV() {
  const items = lineas();
  if (!items.length) {
    window.alert('No hay datos disponibles para exportar.');
    return;
  }
  guardarArchivo(new Blob([csvRemesa(items)], { type: 'text/csv;charset=utf-8;' }), nombreRemesa());
}

function limpiarAlSalir() {
  $('modal-master-previa-emision')?.classList.add('hidden');
  const busqueda = $('input-busqueda-emisiones');
  if (busqueda) busqueda.value = '';
  vaciarTabla($('contenedor-master-emisiones'), HTML_CARGANDO_EMISIONES);
  escribir('emisiones-kpi-pendientes', '--');
  escribir('emisiones-kpi-total', '-- €');
  escribir('emisiones-kpi-emitidas', '--');
  escribir('emisiones-kpi-gratuitas', '--');
}

export const manejadores = {
  cargarEmisionesMaster, filtrarEmisionesMaster, abrirModalPreviaEmision, cerrarModalPreviaEmision,
  ...sinEnviosDobles({ confirmarEmisionDesdePrevia, handleEmitirReciboIndividual, handleEjecutarEmisionMasiva }),
  exportarRemesaCSV,
};

// Every back-office load ends by reading the list again (not awaited); opening the sub-tab reads
// it only when the store has none yet.
registrarSubtabMaster('emisiones', {
  mostrar: () => (estadoApp.masterEmisiones ? renderEmisionesMaster() : cargarEmisionesMaster()),
  trasCargar: cargarEmisionesMaster,
});

export const limpiezasDeLaSesion = [limpiarAlSalir];
