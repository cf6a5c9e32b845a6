// What the back office draws from the store: the figure cards, the community grid with its
// search and state filter, the header selector's options and the renewals list.
import { estadoApp } from '../core/store.js';
import { $ } from '../core/dom.js';
import { textosKpis, filtrarComunidades, htmlRejilla, htmlOpcionesSelector, htmlVencimientos, ordenarVencimientos, htmlFilaVencimiento } from './vista.js';
import { pintarPorTandas } from './tandas.js';
import { unaVezPorFotograma } from '../core/fotograma.js';

export function renderKpisMaster(stats) {
  for (const [id, texto] of Object.entries(textosKpis(stats))) {
    const el = $(id);
    if (el) el.textContent = texto;
  }
}

export function renderComunidadesMaster() {
  const contenedor = $('contenedor-master-comunidades');
  if (!contenedor) return;
  const lista = Array.isArray(estadoApp.masterComunidades) ? estadoApp.masterComunidades : [];
  const busqueda = $('input-busqueda-master')?.value ?? '';
  const visibles = filtrarComunidades(lista, estadoApp.filtroEstadoMaster, busqueda);
  const actual = estadoApp.usuario?.comunidad_id;
  // Cards are taller than renewal rows: fewer of them fill the screen.
  pintarPorTandas(contenedor, visibles, (parte) => htmlRejilla(parte, actual), 16);
}

// A burst of keys in the search field is drawn once.
export const filtrarComunidadesMaster = unaVezPorFotograma(renderComunidadesMaster);

export function cambiarFiltroEstadoMaster(clave) {
  estadoApp.filtroEstadoMaster = clave;
  document.querySelectorAll('.btn-filtro-master').forEach((b) => {
    b.classList.remove('bg-amber-600', 'text-white', 'shadow-xs');
    b.classList.add('bg-slate-100', 'text-slate-600');
  });
  const activo = $(`btn-filtro-master-${clave}`);
  if (activo) {
    activo.classList.remove('bg-slate-100', 'text-slate-600');
    activo.classList.add('bg-amber-600', 'text-white', 'shadow-xs');
  }
  renderComunidadesMaster();
}

export function renderSelectorMaster(lista) {
  const select = $('select-comunidad-activa');
  if (!select) return;
  select.innerHTML = htmlOpcionesSelector(Array.isArray(lista) ? lista : [], estadoApp.usuario?.comunidad_id);
}

export function renderVencimientosMaster() {
  const contenedor = $('contenedor-master-vencimientos');
  if (!contenedor) return;
  const lista = Array.isArray(estadoApp.masterComunidades) ? estadoApp.masterComunidades : [];
  if (!lista.length) {
    pintarPorTandas(contenedor, [], htmlVencimientos);
    return;
  }
  // Positions run on across batches; each batch's rows are written when it is drawn.
  const hoy = new Date();
  const filas = ordenarVencimientos(lista).map((c, i) => ({ c, posicion: i + 1 }));
  pintarPorTandas(contenedor, filas, (parte) => parte.map((f) => htmlFilaVencimiento(f.c, f.posicion, hoy)).join(''));
}
