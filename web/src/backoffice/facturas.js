// The operator's invoices: the table with its state filter and search, paid / pending again,
// deletion, the new-invoice dialog (an invoice is never edited) and the printable receipt.
// Messages use the browser's alert and confirm boxes, as the whole back office does.
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe } from '../core/api.js';
import { mostrarModal, ocultarModal } from '../core/dialogs.js';
import { formatearMoneda, fechaHoyUTC } from '../core/format.js';
import { sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { ocuparBoton } from '../core/progreso.js';
import { enviarCambio, borrarTrasConfirmar } from '../shared/cambios.js';
import { loadMasterComunidades, registrarSubtabMaster, subtabVisible } from './carga.js';
import { pintarTablaPorTandas, vaciarTabla } from '../core/tandas.js';
import { unaVezPorFotograma } from '../core/fotograma.js';
import { renderKpisMaster } from './rejilla.js';
import { abrirReciboMaster } from '../shared/recibo.js';
import {
  calcularImportes, conceptoCuota, cuerpoNuevaFactura, filtrarFacturas, htmlFilaFactura, htmlMarcoFacturas, HTML_SIN_FACTURAS, HTML_CARGANDO_FACTURAS,
  sumarDiasUTC, tasaIva, errorFechasFactura,
} from './facturas-vista.js';
import { $ } from '../core/dom.js';

const FILTRO_ACTIVO = ['bg-amber-600', 'text-white', 'shadow-xs'];
const FILTRO_INACTIVO = ['bg-slate-100', 'text-slate-600'];

export function renderFacturasMaster() {
  const contenedor = $('contenedor-master-facturas');
  if (!contenedor) return;
  const lista = filtrarFacturas(estadoApp.masterFacturas, estadoApp.filtroFacturasMaster || 'todas', $('input-busqueda-facturas')?.value);
  pintarTablaPorTandas(contenedor, lista, {
    vacio: HTML_SIN_FACTURAS, marco: htmlMarcoFacturas(), clave: (f) => f.id, html: htmlFilaFactura,
  });
}

const filtrarFacturasMaster = unaVezPorFotograma(renderFacturasMaster);

function pintarBotonesFiltro(clave) {
  for (const boton of document.querySelectorAll('.btn-filtro-fac')) {
    boton.classList.remove(...FILTRO_ACTIVO);
    boton.classList.add(...FILTRO_INACTIVO);
  }
  const activo = $(`btn-filtro-fac-${clave}`);
  activo?.classList.remove(...FILTRO_INACTIVO);
  activo?.classList.add(...FILTRO_ACTIVO);
}

function cambiarFiltroFacturasMaster(clave) {
  estadoApp.filtroFacturasMaster = clave;
  pintarBotonesFiltro(clave);
  renderFacturasMaster();
}

async function refrescarCifras() {
  try {
    const respuesta = await llamarApi('/master/stats');
    if (respuesta.ok) renderKpisMaster(await respuesta.json());
  } catch (error) {
    console.error('Error al actualizar estado de factura:', error);
  }
}

// The back office answers with the browser's alert and says nothing without an answer.
const alertaDeRechazo = (alternativo) => async (respuesta) => window.alert(mensajeDe(await respuesta.json(), alternativo));

function handleCambiarEstadoFactura(id, estado) {
  return enviarCambio(`/master/facturas/${id}/estado`, { metodo: 'PATCH', json: { estado } }, {
    rechazo: alertaDeRechazo('Error al actualizar estado de la factura'),
    registro: 'Error al actualizar estado de factura:',
    sinConexion: null,
    luego: () => {
      const factura = estadoApp.masterFacturas?.find((f) => f.id === id);
      if (factura) factura.estado = estado;
      if (subtabVisible('facturacion')) renderFacturasMaster();
      return refrescarCifras();
    },
  });
}

function handleEliminarFactura(id) {
  return borrarTrasConfirmar('¿Seguro que deseas eliminar esta factura?', `/master/facturas/${id}`, {
    rechazo: alertaDeRechazo('Error al eliminar factura'),
    registro: 'Error al eliminar factura:',
    sinConexion: null,
    luego: () => {
      estadoApp.masterFacturas = (estadoApp.masterFacturas ?? []).filter((f) => f.id !== id);
      if (subtabVisible('facturacion')) renderFacturasMaster();
    },
  });
}

// ---- new invoice ----

function llenarSelectComunidades() {
  const select = $('select-factura-comunidad');
  if (!select) return;
  const primera = new Option('Selecciona comunidad...', '');
  const opciones = (estadoApp.masterComunidades ?? []).map((c) => new Option(c.nombre ?? '', String(c.id)));
  select.replaceChildren(primera, ...opciones);
}

function abrirModalNuevaFactura() {
  $('form-master-factura')?.reset();
  llenarSelectComunidades();
  const hoy = fechaHoyUTC();
  $('input-factura-fecha-emision').value = hoy;
  $('input-factura-fecha-vencimiento').value = sumarDiasUTC(hoy, 30);
  $('input-factura-iva').value = '21';
  $('select-factura-estado').value = 'pendiente';
  $('select-factura-metodo').value = 'transferencia';
  $('input-factura-total').value = '';
  mostrarModal('modal-master-factura');
}

function cerrarModalMasterFactura() {
  ocultarModal('modal-master-factura');
}

function calcularTotalFactura() {
  const { total } = calcularImportes($('input-factura-base').value, tasaIva($('input-factura-iva').value));
  $('input-factura-total').value = formatearMoneda(total);
}

function alCambiarComunidadFactura(valor) {
  if (!valor) return;
  const id = parseInt(valor, 10);
  const comunidad = (estadoApp.masterComunidades ?? []).find((c) => c.id === id);
  if (!comunidad) return;
  const precio = comunidad.precio_suscripcion;
  if (precio !== null && precio !== undefined && precio !== '' && precio !== 0) {
    $('input-factura-base').value = (parseFloat(precio) || 0).toFixed(2);
  }
  $('input-factura-concepto').value = conceptoCuota(comunidad.plan);
  if (comunidad.metodo_pago) $('select-factura-metodo').value = comunidad.metodo_pago;
  calcularTotalFactura();
}

const SPINNER = '<i class="fa-solid fa-circle-notch fa-spin"></i> ';

// A button that shows its work while a request runs (fixed texts only); `restaurar` puts it back.
export function botonOcupado(boton, texto) {
  return ocuparBoton(boton, SPINNER + texto);
}

async function handleGuardarMasterFactura(evento) {
  evento?.preventDefault();
  const restaurar = botonOcupado($('btn-submit-master-factura'), 'Guardando...');
  try {
    const cuerpo = cuerpoNuevaFactura({
      comunidad: $('select-factura-comunidad').value,
      numero: $('input-factura-numero').value,
      concepto: $('input-factura-concepto').value,
      base: $('input-factura-base').value,
      iva: $('input-factura-iva').value,
      fechaEmision: $('input-factura-fecha-emision').value,
      fechaVencimiento: $('input-factura-fecha-vencimiento').value,
      estado: $('select-factura-estado').value,
      metodo: $('select-factura-metodo').value,
      notas: $('input-factura-notas').value,
    });
    const error = errorFechasFactura(cuerpo);
    if (error) {
      window.alert(error);
      return;
    }
    const respuesta = await llamarApi('/master/facturas', { metodo: 'POST', json: cuerpo });
    const datos = await respuesta.json();
    if (respuesta.ok) {
      siSigueIgual(evento, cerrarModalMasterFactura)();
      await loadMasterComunidades();
    } else {
      window.alert(mensajeDe(datos, 'Error al emitir factura'));
    }
  } catch (error) {
    console.error('Error emitiendo factura:', error);
    window.alert('Error de conexión al emitir factura');
  } finally {
    restaurar();
  }
}

// ---- receipt ----

// The back office's own openers: the card button would pay whichever invoice the receipts
// page chose last, so it is hidden here.
function verReciboMaster(id) {
  $('btn-recibo-pagar-stripe')?.classList.add('hidden');
  abrirReciboMaster(id);
}

function limpiarAlSalir() {
  for (const id of ['modal-master-factura', 'modal-master-recibo']) $(id)?.classList.add('hidden');
  $('form-master-factura')?.reset();
  const busqueda = $('input-busqueda-facturas');
  if (busqueda) busqueda.value = '';
  vaciarTabla($('contenedor-master-facturas'), HTML_CARGANDO_FACTURAS);
  pintarBotonesFiltro('todas');
}

export const manejadores = {
  filtrarFacturasMaster, cambiarFiltroFacturasMaster,
  ...sinEnviosDobles({ handleCambiarEstadoFactura, handleEliminarFactura, handleGuardarMasterFactura }),
  abrirModalNuevaFactura, cerrarModalMasterFactura, alCambiarComunidadFactura, calcularTotalFactura, verReciboMaster,
};

// Drawn from the store when the sub-tab is shown, and by every load while it is.
registrarSubtabMaster('facturacion', renderFacturasMaster);

export const limpiezasDeLaSesion = [limpiarAlSalir];
