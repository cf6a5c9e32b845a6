// The page script and composition root (with src/app/): fonts and icons, push set-up, the tab
// table for the router, the handler registry on window, the hooks between core and features,
// then the start-up on document ready. This file and the core are what the login screen loads;
// each feature is fetched when first used (src/app/modulos.js).
import '@fontsource/inter/latin-300.css';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-500.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-700.css';
// The icon rules and fonts, cut down to the icons the page uses (web/vite-plugins/icons.js).
import 'virtual:iconos.css';

import { iniciarMensajeria, escucharOfertaInstalacion, registrarTrabajadorPush } from './core/push.js';
import { iniciarAplicacion } from './core/startup.js';
import { conectarFormularios } from './core/session.js';
import { fijarCargadores, avisarFalloDeCarga } from './core/router.js';
import { mostrarModal } from './core/dialogs.js';
import './core/activable.js';
import { cargadores } from './app/pestanas.js';
import { moduloCargado, cargarModulo } from './app/modulos.js';
import { instalarManejadores, manejador } from './app/manejadores.js';
import { $ } from './core/dom.js';
import { conectarGanchos } from './app/ganchos.js';

iniciarMensajeria();
escucharOfertaInstalacion();
fijarCargadores(cargadores);
instalarManejadores();
conectarGanchos();

// The add-resident form and its button, wired when the document is ready beside the sign-in
// forms. The submit goes through the registry: until the residents' code has arrived, its
// stand-in holds the submit and fetches it. The button's inline handler (the page's own script)
// has just opened the dialog; with the residents' code here, this listener then sets the block
// field. Without it, the dialog is only counted as open (a sign-out closes it) and the code is
// fetched: opening it again once it arrives would clear what the user has typed meanwhile.
function conectarFormularioVecino() {
  $('form-vecino')?.addEventListener('submit', manejador('handleCrearVecino'));
  $('btn-abrir-modal-vecino')?.addEventListener('click', (e) => {
    e.preventDefault();
    const vecinos = moduloCargado('residents');
    if (vecinos) {
      vecinos.manejadores.abrirModalVecino();
      return;
    }
    mostrarModal('modal-vecino');
    cargarModulo('residents').catch(avisarFalloDeCarga);
  });
}

function alEstarListo() {
  iniciarAplicacion();
  conectarFormularios();
  conectarFormularioVecino();
  registrarTrabajadorPush();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', alEstarListo);
else alEstarListo();
