// The view router: role gates, the marked navigation button, the shown view and its loader.
import { estadoApp } from './store.js';
import { esGestor, esOperador } from './roles.js';
import { mostrarMensaje } from './toast.js';
import { TEXTO_SIN_CONEXION } from './api.js';
import { enCurso } from './encurso.js';

export const PESTANAS_ADMINISTRACION = ['vecinos', 'actividad-admin', 'configuracion', 'instalaciones-admin', 'recibos-saas'];
export const PESTANA_OPERADOR = 'master-comunidades';
const CLASES_MARCADO = ['bg-brand-50', 'text-brand-600', 'border-l-4', 'border-brand-600'];

// What starts when a view opens, by tab: the table lives in the composition root (src/app/),
// which hands it over here at start-up. A loader returns a promise while the view's code is
// still on its way (its first open), and nothing once it has run.
let cargadores = {};

export function fijarCargadores(tabla) {
  cargadores = tabla;
}

// The tab a user actually reaches: a tab outside his role falls back to the home wall.
export function pestanaPermitida(tab, usuario) {
  if (tab === PESTANA_OPERADOR && !esOperador(usuario)) return 'dashboard';
  if (PESTANAS_ADMINISTRACION.includes(tab) && !esGestor(usuario)) return 'dashboard';
  return tab;
}

export function toggleSidebar(open) {
  const sidebar = document.getElementById('sidebar-app');
  const overlay = document.getElementById('sidebar-overlay');
  if (!sidebar || !overlay) return;
  sidebar.classList.toggle('-translate-x-full', !open);
  overlay.classList.toggle('hidden', !open);
}

function marcarBoton(tab) {
  document.querySelectorAll('.nav-btn').forEach((b) => {
    b.classList.remove(...CLASES_MARCADO);
    b.classList.add('text-gray-600');
  });
  const boton = document.getElementById(`nav-${tab}`);
  if (boton) {
    boton.classList.remove('text-gray-600');
    boton.classList.add(...CLASES_MARCADO);
  }
}

function mostrarVista(tab) {
  document.querySelectorAll('.view-section').forEach((v) => {
    v.classList.add('hidden');
    v.classList.remove('active');
  });
  const vista = document.getElementById(`view-${tab}`);
  if (vista) {
    vista.classList.remove('hidden');
    vista.classList.add('active');
  }
}

export function switchTab(tab) {
  const destino = pestanaPermitida(tab, estadoApp.usuario);
  if (destino !== tab) {
    switchTab(destino);
    return;
  }
  estadoApp.activeTab = tab;
  toggleSidebar(false);
  marcarBoton(tab);
  mostrarVista(tab);
  const cargar = cargadores[tab];
  const pendiente = cargar?.();
  if (pendiente) esperarVista(tab, pendiente);
}

// The view already shows its own loading state; it is marked busy until its code has arrived.
// Should the code not arrive, the user is told and the next open of the tab tries again.
// What was asked in a session that ended never settles (app/modulos.js): the mark goes with it.
function esperarVista(tab, pendiente) {
  const vista = document.getElementById(`view-${tab}`);
  if (!vista) return;
  vista.setAttribute('aria-busy', 'true');
  const listo = () => vista.removeAttribute('aria-busy');
  const soltar = enCurso(listo);
  pendiente.then(
    () => {
      soltar();
      listo();
    },
    (error) => {
      soltar();
      listo();
      avisarFalloDeCarga(error);
    },
  );
}

// Code of the page that did not arrive (a view's, a handler's): the user is told, as for any call
// that finds no server.
export function avisarFalloDeCarga(error) {
  console.error('No se pudo cargar el código de la página:', error);
  mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
}
