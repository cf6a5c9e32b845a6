// What the router starts when a view opens: one line per tab, the feature that owns the view and
// what to call in it. A tab without a line opens its view and loads nothing.
//
// The view shows at once with its own loading state (the markup's spinner); its module is
// fetched on the first open, and the router marks the view busy until it is there. The line
// then runs only if the user is still on that tab.
import { estadoApp } from '../core/store.js';
import { conModulo, moduloCargado } from './modulos.js';

const LINEAS = {
  dashboard: ['settings', (m) => m.cargarDashboard()],
  incidencias: ['incidents', (m) => m.cargarIncidencias()],
  votaciones: ['polls', (m) => m.cargarVotaciones()],
  documentos: ['documents', (m) => m.cargarDocumentos(true)],
  configuracion: ['settings', (m) => {
    m.cargarConfiguracion();
    m.switchConfigTab('datos-generales');
  }],
  vecinos: ['residents', (m) => m.cargarVecinos()],
  // Opening the tab "Mi Perfil" refreshes the user record.
  perfil: ['profile', (m) => m.switchPerfilTab('datos')],
  'actividad-admin': ['profile', (m) => m.loadActividadAdmin()],
  reservas: ['bookings', (m) => m.cargarReservas()],
  'instalaciones-admin': ['bookings', (m) => m.loadAdminInstalaciones()],
  'master-comunidades': ['backoffice', (m) => m.loadMasterComunidades()],
  'recibos-saas': ['payments', (m) => m.cargarMisRecibosSaaSPage()],
  avisos: ['board', (m) => m.cargarAvisos()],
  consultas: ['board', (m) => m.cargarConsultas()],
  // Opened from the sidebar, the category bar shows a narrow screen that it scrolls.
  anuncios: ['board', (m) => m.cargarAnuncios(true)],
};

// tab -> function: undefined when the view's module was there and its line has run, or a
// promise that settles once the module has arrived (and the line has run, if still on the tab).
export const cargadores = Object.fromEntries(Object.entries(LINEAS).map(([tab, [carpeta, abrir]]) => [tab, () => {
  const listo = moduloCargado(carpeta);
  if (listo) {
    abrir(listo);
    return undefined;
  }
  return conModulo(carpeta, (modulo) => {
    if (estadoApp.activeTab === tab) abrir(modulo);
  });
}]));
