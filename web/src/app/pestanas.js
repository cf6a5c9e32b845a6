// What the router starts when a view opens: one line per tab. A feature that owns a view adds
// its loader here; a tab without a line opens its view and loads nothing. Each line is a
// function of its own, so a view can later be fetched on first use (`import()` in its line).
import { cargarDashboard, cargarConfiguracion, switchConfigTab } from '../settings/index.js';
import { cargarIncidencias } from '../incidents/index.js';
import { cargarReservas, loadAdminInstalaciones } from '../bookings/index.js';
import { cargarVecinos } from '../residents/index.js';
import { cargarVotaciones } from '../polls/index.js';
import { cargarDocumentos } from '../documents/index.js';
import { switchPerfilTab, loadActividadAdmin } from '../profile/index.js';
import { loadMasterComunidades } from '../backoffice/index.js';
import { cargarMisRecibosSaaSPage } from '../payments/index.js';
import { cargarAvisos, cargarConsultas, cargarAnuncios } from '../board/index.js';

export const cargadores = {
  dashboard: () => cargarDashboard(),
  incidencias: () => cargarIncidencias(),
  votaciones: () => cargarVotaciones(),
  documentos: () => cargarDocumentos(true),
  configuracion: () => {
    cargarConfiguracion();
    switchConfigTab('datos-generales');
  },
  vecinos: () => cargarVecinos(),
  // Opening the tab "Mi Perfil" refreshes the user record.
  perfil: () => switchPerfilTab('datos'),
  'actividad-admin': () => loadActividadAdmin(),
  reservas: () => cargarReservas(),
  'instalaciones-admin': () => loadAdminInstalaciones(),
  'master-comunidades': () => loadMasterComunidades(),
  'recibos-saas': () => cargarMisRecibosSaaSPage(),
  avisos: () => cargarAvisos(),
  consultas: () => cargarConsultas(),
  // Opened from the sidebar, the category bar shows a narrow screen that it scrolls.
  anuncios: () => cargarAnuncios(true),
};
