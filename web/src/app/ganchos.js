// What happens around the views, wired here so that no feature and no core module imports
// another feature: what a sign-in, a start-up, a switch of community and a sign-out do to each
// feature, and what one feature asks of another. Features arrive on first use
// (src/app/modulos.js), so each is called through `conModulo` and wired as it arrives.
import { alDejarLaComunidad, alCerrarSesion } from '../core/limpieza.js';
import { trasIniciarSesion, alArrancarConSesion, trasCambiarDeComunidad, alMostrarSelectorDeOperador } from '../core/ganchos.js';
import { switchTab } from '../core/router.js';
import { estadoApp } from '../core/store.js';
import { esGestor } from '../core/roles.js';
import { alCargarModulo, conModulo, cuandoLlegue } from './modulos.js';

// What each feature needs of the others once it is there.
const AL_LLEGAR = {
  // The WhatsApp strip depends on the settings' switch and on the wall; the fee signals follow
  // the settings record. Only the board sees fees (the signals start hidden and a sign-out hides
  // them), so other roles never fetch the receipts' code.
  settings(ajustes) {
    ajustes.trasCargarConfiguracion.registrar(() => cuandoLlegue('profile', (m) => m.verificarWhatsappPrompt()));
    ajustes.trasCargarConfiguracion.registrar(() => esGestor(estadoApp.usuario) && cuandoLlegue('payments', (m) => m.verificarCuotasPendientes()));
    ajustes.trasCargarMuro.registrar(() => cuandoLlegue('profile', (m) => m.verificarWhatsappPrompt()));
  },
  // The profile's alert switches save the community's settings.
  profile(perfil) {
    perfil.usarGuardadoDeAjustes((...argumentos) => conModulo('settings', (m) => m.guardarConfiguracion(...argumentos)));
  },
};

export function conectarGanchos() {
  // A feature that has never arrived holds nothing to clean.
  alCargarModulo((carpeta, modulo) => {
    for (const limpiar of modulo.limpiezasDeLaComunidad ?? []) alDejarLaComunidad(limpiar);
    for (const limpiar of modulo.limpiezasDeLaSesion ?? []) alCerrarSesion(limpiar);
    AL_LLEGAR[carpeta]?.(modulo);
  });

  // After a sign-in the page enters through the router, so the role gates apply to the view shown.
  trasIniciarSesion.registrar(() => {
    cuandoLlegue('incidents', (m) => m.cargarIncidencias());
    switchTab('dashboard');
    cuandoLlegue('settings', (m) => m.cargarConfiguracion());
  });
  alArrancarConSesion.registrar((parametros) => {
    cuandoLlegue('settings', (m) => {
      m.cargarDashboard();
      m.cargarConfiguracion();
    });
    // Back from the card checkout, the address says so.
    if (parametros.has('pago_stripe')) cuandoLlegue('payments', (m) => m.retornoDelPago(parametros));
  });
  trasCambiarDeComunidad.registrar(() => cuandoLlegue('settings', async (m) => {
    await m.cargarConfiguracion();
    await m.cargarDashboard();
    // The sidebar's pending-incidents pill, as after a sign-in; the incidents view loads it itself.
    if (estadoApp.activeTab !== 'incidencias') cuandoLlegue('incidents', (i) => i.cargarIncidencias());
  }));
  alMostrarSelectorDeOperador.registrar(() => cuandoLlegue('backoffice', (m) => m.cargarComunidadesSelectorMaster()));
}
