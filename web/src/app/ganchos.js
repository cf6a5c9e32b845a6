// What happens around the views, wired here so that no feature and no core module imports
// another feature: what a sign-in, a start-up, a switch of community and a sign-out do to each
// feature, and what one feature asks of another.
import { alDejarLaComunidad, alCerrarSesion } from '../core/limpieza.js';
import { trasIniciarSesion, alArrancarConSesion, trasCambiarDeComunidad, alMostrarSelectorDeOperador } from '../core/ganchos.js';
import { switchTab } from '../core/router.js';
import { estadoApp } from '../core/store.js';
import { cargarConfiguracion, cargarDashboard, guardarConfiguracion, trasCargarConfiguracion, trasCargarMuro } from '../settings/index.js';
import { cargarIncidencias } from '../incidents/index.js';
import { verificarWhatsappPrompt, usarGuardadoDeAjustes } from '../profile/index.js';
import { verificarCuotasPendientes, retornoDelPago } from '../payments/index.js';
import { cargarComunidadesSelectorMaster } from '../backoffice/index.js';
import { MODULOS } from './modulos.js';

export function conectarGanchos() {
  for (const modulo of Object.values(MODULOS)) {
    for (const limpiar of modulo.limpiezasDeLaComunidad ?? []) alDejarLaComunidad(limpiar);
    for (const limpiar of modulo.limpiezasDeLaSesion ?? []) alCerrarSesion(limpiar);
  }

  // After a sign-in the page enters through the router, so the role gates apply to the view shown.
  trasIniciarSesion.registrar(() => {
    cargarIncidencias();
    switchTab('dashboard');
    cargarConfiguracion();
  });
  alArrancarConSesion.registrar((parametros) => {
    cargarDashboard();
    cargarConfiguracion();
    retornoDelPago(parametros);
  });
  trasCambiarDeComunidad.registrar(async () => {
    await cargarConfiguracion();
    await cargarDashboard();
    // The sidebar's pending-incidents pill, as after a sign-in; the incidents view loads it itself.
    if (estadoApp.activeTab !== 'incidencias') cargarIncidencias();
  });
  alMostrarSelectorDeOperador.registrar(cargarComunidadesSelectorMaster);

  // The WhatsApp strip depends on the settings' switch and on the wall; the fee signals follow
  // the settings record; the profile's alert switches save the community's settings.
  trasCargarConfiguracion.registrar(verificarWhatsappPrompt);
  trasCargarConfiguracion.registrar(verificarCuotasPendientes);
  trasCargarMuro.registrar(verificarWhatsappPrompt);
  usarGuardadoDeAjustes(guardarConfiguracion);
}
