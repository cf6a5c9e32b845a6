// The operator's back office: the loader that fetches figures, client communities and invoices
// together, and the sub-tabs. What it draws from the store is in rejilla.js, the community
// dialog and renewals in editor.js, the header switcher in selector.js; the invoices and
// fee-emission sub-tabs plug in through `registrarSubtabMaster`.
import { estadoApp } from '../core/store.js';
import { llamarApi } from '../core/api.js';
import { esOperador } from '../core/roles.js';
import { SUBTABS_MASTER } from './vista.js';
import { renderKpisMaster, renderComunidadesMaster, renderSelectorMaster, renderVencimientosMaster } from './rejilla.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';

// Sub-tabs drawn by other modules. `mostrar` draws the sub-tab from the store when the operator
// opens it; `trasCargar` runs (not awaited) at the end of every back-office load, after the store
// holds the new lists, whether the sub-tab is shown or not. A plain function stands for `mostrar`.
const subtabsExternas = new Map();

export function registrarSubtabMaster(clave, ganchos) {
  subtabsExternas.set(clave, typeof ganchos === 'function' ? { mostrar: ganchos } : { ...ganchos });
}

// Whether the operator sees this sub-tab now: only that one is drawn; each other one is drawn
// from the store when it is shown, so a hidden table of thousands of rows costs nothing.
export function subtabVisible(clave) {
  return estadoApp.activeTab === 'master-comunidades' && (estadoApp.masterSubtab ?? 'comunidades') === clave;
}

function llamarGancho(clave, cual) {
  const fn = subtabsExternas.get(clave)?.[cual];
  if (typeof fn !== 'function') return;
  try {
    const resultado = fn();
    if (resultado && typeof resultado.catch === 'function') {
      resultado.catch((error) => console.error('Error en la pestaña master:', error));
    }
  } catch (error) {
    console.error('Error en la pestaña master:', error);
  }
}

// The sub-tab's button marked and its panel shown.
function marcarSubtab(clave) {
  document.querySelectorAll('.master-tab-btn').forEach((b) => {
    b.classList.remove('border-amber-600', 'text-amber-600', 'font-bold');
    b.classList.add('border-b-2', 'border-transparent', 'text-slate-500', 'font-medium');
  });
  const boton = $(`master-tab-btn-${clave}`);
  if (boton) {
    boton.classList.remove('border-transparent', 'text-slate-500', 'font-medium');
    boton.classList.add('border-amber-600', 'text-amber-600', 'font-bold');
  }
  document.querySelectorAll('.master-subtab').forEach((p) => p.classList.add('hidden'));
  $(`master-subtab-${clave}`)?.classList.remove('hidden');
}

export function switchMasterSubtab(clave) {
  estadoApp.masterSubtab = clave;
  marcarSubtab(clave);
  dibujarSubtab(clave);
}

// The containers the back office's load fills; until a load has filled the store (on its way, or
// failed) a sub-tab shown meanwhile keeps their loading state or the error, never an empty list.
// The lists span communities: a switch keeps them, a sign-out forgets them.
let listasLeidas = false;
const CONTENEDORES = {
  comunidades: 'contenedor-master-comunidades',
  vencimientos: 'contenedor-master-vencimientos',
  facturacion: 'contenedor-master-facturas',
};

function dibujarSubtab(clave) {
  if (CONTENEDORES[clave] && !listasLeidas) return;
  if (clave === 'comunidades') renderComunidadesMaster();
  else if (clave === 'vencimientos') renderVencimientosMaster();
  else llamarGancho(clave, 'mostrar');
}

async function jsonSiOk(respuesta) {
  return respuesta.ok ? { ok: true, datos: await respuesta.json() } : { ok: false };
}

// The figures, the client communities and the invoices together; the figures alone may fail.
async function leerBackOffice() {
  const respuestas = await Promise.all([
    llamarApi('/master/stats'),
    llamarApi('/master/comunidades'),
    llamarApi('/master/facturas'),
  ]);
  const rechazada = respuestas.slice(1).find((r) => !r.ok);
  if (rechazada) {
    // The other replies are read to their end all the same, so their requests are done.
    for (const r of respuestas) if (r !== rechazada) r.arrayBuffer().catch(() => {});
    return rechazada;
  }
  const [stats, comunidades, facturas] = await Promise.all(respuestas.map(jsonSiOk));
  return { ok: true, datos: { stats, comunidades: comunidades.datos, facturas: facturas.datos } };
}

export async function loadMasterComunidades() {
  if (!esOperador(estadoApp.usuario)) return;
  const leidas = await cargarEnVista(Object.values(CONTENEDORES), {
    leer: leerBackOffice,
    pintar: ({ stats, comunidades, facturas }) => {
      listasLeidas = true;
      if (stats.ok) renderKpisMaster(stats.datos);
      estadoApp.masterComunidades = Array.isArray(comunidades) ? comunidades : [];
      renderSelectorMaster(estadoApp.masterComunidades);
      estadoApp.masterFacturas = Array.isArray(facturas) ? facturas : [];
      // The shown sub-tab is drawn again; a sub-tab that reads a list of its own reads it again
      // (and draws it only if shown).
      const visible = estadoApp.masterSubtab ?? 'comunidades';
      if (!subtabsExternas.get(visible)?.trasCargar) dibujarSubtab(visible);
      for (const clave of SUBTABS_MASTER) {
        if (subtabsExternas.has(clave)) llamarGancho(clave, 'trasCargar');
      }
    },
  });
  if (!leidas) listasLeidas = false;
}

// The figure cards as a fresh page shows them.
const KPIS_INICIALES = {
  'master-kpi-mrr': '--', 'master-kpi-sub-mrr': 'Ingresos mensuales',
  'master-kpi-cobrado': '--', 'master-kpi-sub-cobrado': 'Cargando...',
  'master-kpi-vencimientos': '--', 'master-kpi-sub-vencimientos': 'Requieren renovación',
  'master-kpi-total-comunidades': '--', 'master-kpi-sub-comunidades': 'Fincas gestionadas',
};

// The back office spans every community: a switch keeps it, a sign-out empties it.
export const limpiezasDeLaSesion = [() => {
  listasLeidas = false;
  $('contenedor-master-comunidades')?.replaceChildren();
  $('contenedor-master-vencimientos')?.replaceChildren();
  for (const [id, texto] of Object.entries(KPIS_INICIALES)) {
    const el = $(id);
    if (el) el.textContent = texto;
  }
  const busqueda = $('input-busqueda-master');
  if (busqueda) busqueda.value = '';
  // The next sign-in starts on the first sub-tab, as the store does.
  marcarSubtab('comunidades');
}];
