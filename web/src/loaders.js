// What the router starts when a view opens: one line per tab. A feature that owns a view adds
// its loader here; a tab without a line opens its view and loads nothing.
import { cargarDashboard, cargarConfiguracion, switchConfigTab } from './settings/index.js';
import { cargarIncidencias } from './incidents/index.js';
import { cargarVotaciones } from './polls/index.js';
import { cargarDocumentos } from './documents/index.js';
import { cargarPerfilUsuario } from './core/session.js';

export const cargadores = {
  dashboard: () => cargarDashboard(),
  incidencias: () => cargarIncidencias(),
  votaciones: () => cargarVotaciones(),
  documentos: () => cargarDocumentos(true),
  configuracion: () => {
    cargarConfiguracion();
    switchConfigTab('datos-generales');
  },
  perfil: () => cargarPerfilUsuario(),
};
