// What the router starts when a view opens: one line per tab. A feature that owns a view adds
// its loader here; a tab without a line opens its view and loads nothing.
import { cargarDashboard, cargarConfiguracion, switchConfigTab } from './settings/index.js';
import { cargarIncidencias } from './incidents/index.js';
import { cargarPerfilUsuario } from './core/session.js';
import { cargarAvisos, cargarConsultas, cargarAnuncios } from './board/index.js';

export const cargadores = {
  dashboard: () => cargarDashboard(),
  incidencias: () => cargarIncidencias(),
  configuracion: () => {
    cargarConfiguracion();
    switchConfigTab('datos-generales');
  },
  perfil: () => cargarPerfilUsuario(),
  avisos: () => cargarAvisos(),
  consultas: () => cargarConsultas(),
  // Opened from the sidebar, the category bar shows a narrow screen that it scrolls.
  anuncios: () => cargarAnuncios(true),
};
