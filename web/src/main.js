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
import { fijarCargadores } from './core/router.js';
import './core/activable.js';
import { cargadores } from './app/pestanas.js';
import { instalarManejadores } from './app/manejadores.js';
import { conectarGanchos } from './app/ganchos.js';

iniciarMensajeria();
escucharOfertaInstalacion();
fijarCargadores(cargadores);
instalarManejadores();
conectarGanchos();

function alEstarListo() {
  iniciarAplicacion();
  conectarFormularios();
  registrarTrabajadorPush();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', alEstarListo);
else alEstarListo();
