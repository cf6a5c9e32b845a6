// The page script: core first (push set-up, base addresses, install offer, store), then every
// feature's module, then the start-up on document ready.
import '@fontsource/inter/latin-300.css';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-500.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-700.css';
// The icon rules and fonts, cut down to the icons the page uses (web/vite-plugins/icons.js).
import 'virtual:iconos.css';

import { iniciarMensajeria, escucharOfertaInstalacion, registrarTrabajadorPush, requestPushPermission, dismissPushPrompt } from './core/push.js';
import { iniciarAplicacion } from './core/startup.js';
import {
  conectarFormularios, cargarPerfilUsuario,
  mostrarFormularioRecuperar, cancelarRecuperar, mostrarFormularioRestablecer, cancelarRestablecer, cancelarActivacion,
} from './core/session.js';
import { switchTab, toggleSidebar } from './core/router.js';
import { mostrarConfirmacion, mostrarAlerta } from './core/dialogs.js';
import './core/activable.js';
import './settings/index.js';
import './backoffice/facturas.js';
import './backoffice/emisiones.js';
import './profile/index.js';

iniciarMensajeria();
escucharOfertaInstalacion();

// What the markup's inline handlers call.
Object.assign(window, {
  switchTab, toggleSidebar, cargarPerfilUsuario,
  mostrarFormularioRecuperar, cancelarRecuperar, mostrarFormularioRestablecer, cancelarRestablecer, cancelarActivacion,
  mostrarConfirmacion, mostrarAlerta, requestPushPermission, dismissPushPrompt,
});

function alEstarListo() {
  iniciarAplicacion();
  conectarFormularios();
  registrarTrabajadorPush();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', alEstarListo);
else alEstarListo();
