// Subscription receipts of the signed-in community and their card payment: the pending-fee
// signals (header button, both badges, the banner), the receipts page, and the trip to the card
// checkout and back. The receipt dialog is shared with the back office's invoices.
import { estadoApp } from '../core/store.js';
import { llamarApi, leerJson, mensajeDe } from '../core/api.js';
import { esGestor } from '../core/roles.js';
import { mostrarMensaje } from '../core/toast.js';
import { switchTab } from '../core/router.js';
import { sinEnviosDobles } from '../core/envio.js';
import { ocuparBoton } from '../core/progreso.js';
import { limpiarDireccion } from '../core/screens.js';
import { abrirReciboMaster } from '../shared/recibo.js';
import {
  contarRecibos, filtrarRecibos, htmlFilas, htmlPaginacion, htmlResumen, paginar, textoPagoCompletado,
  textoPaginacion, textosBanner,
} from './vista.js';
import { $ } from '../core/dom.js';
import { cargarEnVista, htmlCargando } from '../core/carga.js';

// View-local state: it outlives visits of the page, not the page itself.
let facturaParaPago = null;
let filtroRecibosSaaS = 'todos';
let busquedaRecibosSaaS = '';
let paginaRecibosSaaS = 1;

const FILTRO_ACTIVO = ['bg-white', 'text-gray-900', 'shadow-sm'];
const FILTRO_INACTIVO = ['text-gray-500'];
const SIN_PAGO_STRIPE = 'No se pudo iniciar la sesión de pago con Stripe';

function mostrar(id, visible) {
  $(id)?.classList.toggle('hidden', !visible);
}

function ponerBadge(id, cuenta) {
  const badge = $(id);
  if (!badge) return;
  badge.textContent = String(cuenta);
  badge.classList.toggle('hidden', !(cuenta > 0));
}

function ocultarAvisos() {
  mostrar('banner-pago-cuota-pendiente', false);
  mostrar('badge-header-recibos-pendientes', false);
}

export async function verificarCuotasPendientes() {
  if (!esGestor(estadoApp.usuario)) {
    mostrar('banner-pago-cuota-pendiente', false);
    mostrar('btn-header-recibos-saas', false);
    return;
  }
  mostrar('btn-header-recibos-saas', true);
  try {
    // Run at every settings load: unchanged receipts are not received nor parsed again.
    const { ok, datos } = await leerJson('/pagos/mis-recibos');
    if (!ok) {
      ocultarAvisos();
      return;
    }
    const facturas = Array.isArray(datos?.facturas) ? datos.facturas : [];
    estadoApp.misRecibosSaaS = facturas;
    const cuenta = Number(datos?.total_pendientes) || 0;
    ponerBadge('badge-header-recibos-pendientes', cuenta);
    ponerBadge('badge-sidebar-recibos-pendientes', cuenta);
    const banner = textosBanner(facturas);
    if (banner && $('banner-pago-cuota-pendiente')) {
      facturaParaPago = banner.factura;
      $('banner-pago-cuota-texto').textContent = banner.texto;
      $('banner-pago-cuota-btn-texto').textContent = banner.boton;
      $('banner-pago-cuota-btn-icon').className = banner.icono;
      mostrar('banner-pago-cuota-pendiente', true);
    } else {
      facturaParaPago = null;
      mostrar('banner-pago-cuota-pendiente', false);
    }
  } catch (error) {
    console.error('Error al verificar cuota pendiente:', error);
    ocultarAvisos();
  }
}

export function cargarMisRecibosSaaSPage() {
  return cargarEnVista('saas-page-tbody', {
    leer: () => leerJson('/pagos/mis-recibos'),
    cargando: htmlCargando('Cargando facturas...'),
    columnas: 9,
    pintar: (datos) => {
      estadoApp.misRecibosSaaS = Array.isArray(datos?.facturas) ? datos.facturas : [];
      renderRecibosSaaS();
    },
  });
}

function pintarFiltros() {
  for (const clave of ['todos', 'pendiente', 'pagada']) {
    const boton = $(`filtro-saas-${clave}`);
    if (!boton) continue;
    const activo = clave === filtroRecibosSaaS;
    boton.classList.remove(...(activo ? FILTRO_INACTIVO : FILTRO_ACTIVO));
    boton.classList.add(...(activo ? FILTRO_ACTIVO : FILTRO_INACTIVO));
  }
}

export function filtrarRecibosSaaS(filtro, busqueda) {
  if (filtro !== null && filtro !== undefined) {
    filtroRecibosSaaS = filtro;
    paginaRecibosSaaS = 1;
    pintarFiltros();
  }
  if (busqueda !== null && busqueda !== undefined) {
    busquedaRecibosSaaS = String(busqueda).toLowerCase().trim();
    paginaRecibosSaaS = 1;
  }
  renderRecibosSaaS();
}

export function cambiarPaginaRecibosSaaS(numero) {
  paginaRecibosSaaS = Number(numero) || 1;
  renderRecibosSaaS();
}

export function renderRecibosSaaS() {
  const cuerpo = $('saas-page-tbody');
  if (!cuerpo) return;
  const todas = Array.isArray(estadoApp.misRecibosSaaS) ? estadoApp.misRecibosSaaS : [];
  const cuentas = contarRecibos(todas);
  $('saas-count-todos').textContent = String(cuentas.todos);
  $('saas-count-pendientes').textContent = String(cuentas.pendientes);
  $('saas-count-pagadas').textContent = String(cuentas.pagadas);
  $('saas-page-resumen-estado').innerHTML = htmlResumen(todas);
  const pagina = paginar(filtrarRecibos(todas, filtroRecibosSaaS, busquedaRecibosSaaS), paginaRecibosSaaS);
  paginaRecibosSaaS = pagina.pagina;
  $('saas-pagination-info').textContent = textoPaginacion(pagina);
  $('saas-pagination-buttons').innerHTML = htmlPaginacion(pagina);
  cuerpo.innerHTML = htmlFilas(pagina.filas);
}

// The receipt dialog shows invoices of the back office's list: put this one there first.
function abrirEnRecibo(factura) {
  const lista = Array.isArray(estadoApp.masterFacturas) ? estadoApp.masterFacturas : [];
  const i = lista.findIndex((f) => f.id === factura.id);
  if (i >= 0) lista[i] = factura;
  else lista.push(factura);
  estadoApp.masterFacturas = lista;
  abrirReciboMaster(factura.id);
  mostrar('btn-recibo-pagar-stripe', factura.estado === 'pendiente');
}

export function abrirReciboDesdeLista(id) {
  const factura = (estadoApp.misRecibosSaaS ?? []).find((f) => f.id === id);
  if (!factura) return;
  facturaParaPago = factura;
  abrirEnRecibo(factura);
}

export function abrirReciboComunidadPendiente() {
  if (facturaParaPago) abrirEnRecibo(facturaParaPago);
}

export function accionBannerCuotasPendientes() {
  if (facturaParaPago) {
    abrirReciboComunidadPendiente();
    return;
  }
  switchTab('recibos-saas');
  filtrarRecibosSaaS('pendiente', null);
}

// ---- card payment ----

export async function pagarReciboConStripe() {
  if (!facturaParaPago) return;
  // Left busy while the browser goes to the checkout page.
  const restaurar = ocuparBoton($('btn-recibo-pagar-stripe'), '<i class="fa-solid fa-circle-notch fa-spin"></i> Conectando con Stripe...');
  try {
    const respuesta = await llamarApi('/pagos/crear-checkout-session', {
      metodo: 'POST', json: { factura_id: facturaParaPago.id },
    });
    const datos = await respuesta.json();
    if (respuesta.ok && datos?.url) {
      window.location.href = datos.url;
      return;
    }
    const detalle = typeof datos?.error === 'string' && datos.error ? ` (${datos.error})` : '';
    window.alert(mensajeDe(datos, SIN_PAGO_STRIPE) + detalle);
    restaurar();
  } catch (error) {
    console.error('Error al conectar con Stripe:', error);
    window.alert(`Error al conectar con Stripe: ${error?.message ?? error}`);
    restaurar();
  }
}

export async function confirmarRetornoStripe(sessionId, factura) {
  try {
    // The id comes from the address: encoded, it can only ever name one path segment.
    const respuesta = await llamarApi(`/pagos/verificar-sesion/${encodeURIComponent(sessionId)}`);
    const datos = await respuesta.json();
    if (datos?.pagado === true) {
      mostrarNotificacion(textoPagoCompletado(factura), 'exito');
      verificarCuotasPendientes();
    }
  } catch (error) {
    console.error('Error al confirmar retorno de Stripe:', error);
  }
}

// The page comes back from the card checkout with the outcome in its address, which is then
// cleaned so a reload does not report it again.
export function retornoDelPago(parametros) {
  const resultado = parametros.get('pago_stripe');
  const sesion = parametros.get('session_id');
  if (resultado === 'success' && sesion) {
    confirmarRetornoStripe(sesion, parametros.get('factura'));
    limpiarDireccion();
  } else if (resultado === 'cancel') {
    mostrarNotificacion('El proceso de pago con tarjeta ha sido cancelado.', 'advertencia');
    limpiarDireccion();
  }
}

// A short-lived notice on the toast: its success look for "exito", an amber warning otherwise.
export function mostrarNotificacion(texto, tipo) {
  try {
    mostrarMensaje(texto, tipo === 'exito' ? 'success' : 'error');
    const icono = $('toast-icon');
    if (icono && tipo !== 'exito') icono.className = 'fa-solid fa-triangle-exclamation text-amber-400 text-xl';
  } catch (error) {
    console.error(error);
  }
}

export const limpiezasDeLaComunidad = [() => {
  facturaParaPago = null;
  filtroRecibosSaaS = 'todos';
  busquedaRecibosSaaS = '';
  paginaRecibosSaaS = 1;
  delete estadoApp.misRecibosSaaS;
  ocultarAvisos();
  mostrar('btn-header-recibos-saas', false);
  ponerBadge('badge-sidebar-recibos-pendientes', 0);
  const busqueda = $('busqueda-recibos-saas');
  if (busqueda) busqueda.value = '';
  pintarFiltros();
  const cuerpo = $('saas-page-tbody');
  if (cuerpo) cuerpo.innerHTML = '<tr><td colspan="9" class="px-4 py-10 text-center text-gray-400"><i class="fa-solid fa-circle-notch fa-spin mr-2"></i>Cargando facturas...</td></tr>';
}];

export const manejadores = {
  verificarCuotasPendientes, cargarMisRecibosSaaSPage, filtrarRecibosSaaS, cambiarPaginaRecibosSaaS,
  abrirReciboDesdeLista, abrirReciboComunidadPendiente, accionBannerCuotasPendientes,
  ...sinEnviosDobles({ pagarReciboConStripe }),
};
