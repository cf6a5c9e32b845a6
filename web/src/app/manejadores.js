// The handler registry: the one place that puts the page's functions on window, where the
// markup's inline handlers (`onclick="abrirModalAviso()"`) find them by name. Features export
// their table (`manejadores`); the core's come from here. A test checks both ways that every
// name the markup calls is registered and that nothing is registered that no one calls.
//
// An entry is a name and the function to call. A view fetched on first use would register its
// names with a stand-in that imports the module and then calls the real function: the names
// are all known when the page starts, whatever is loaded.
import { switchTab, toggleSidebar } from '../core/router.js';
import {
  cargarPerfilUsuario, logout, togglePasswordVisibility,
  mostrarFormularioRecuperar, cancelarRecuperar, mostrarFormularioRestablecer, cancelarRestablecer, cancelarActivacion,
} from '../core/session.js';
import { mostrarConfirmacion, mostrarAlerta } from '../core/dialogs.js';
import { requestPushPermission, dismissPushPrompt } from '../core/push.js';
import { MODULOS } from './modulos.js';

const registro = new Map();

function registrar(tabla, origen) {
  for (const [nombre, funcion] of Object.entries(tabla)) {
    if (typeof funcion !== 'function') throw new TypeError(`${origen}: ${nombre} no es una función`);
    if (registro.has(nombre)) throw new Error(`${origen}: ${nombre} ya lo registra ${registro.get(nombre).origen}`);
    registro.set(nombre, { funcion, origen });
  }
}

registrar({
  switchTab, toggleSidebar, cargarPerfilUsuario, logout, togglePasswordVisibility,
  mostrarFormularioRecuperar, cancelarRecuperar, mostrarFormularioRestablecer, cancelarRestablecer, cancelarActivacion,
  mostrarConfirmacion, mostrarAlerta, requestPushPermission, dismissPushPrompt,
}, 'core');
for (const [carpeta, modulo] of Object.entries(MODULOS)) registrar(modulo.manejadores ?? {}, carpeta);

// Names on window that no inline handler calls: operations the page has always offered on window
// for other scripts, the browser tests and the console (the dialogs, the loaders, the dialogs'
// openers wired as listeners). The test fails for any other registered name nothing calls, and
// for a name here that the markup does call, so the list only shrinks.
export const SIN_LLAMADA_EN_EL_MARCADO = [
  'cargarPerfilUsuario', 'mostrarFormularioRestablecer', 'mostrarConfirmacion', 'mostrarAlerta',
  'cargarVotaciones', 'abrirModalVotacion', 'emitirVoto', 'loadComentarios', 'renderComentarios',
  'cargarDocumentos', 'renderizarDocumentos',
  'abrirModalVecino', 'cerrarModalVecino', 'handleCrearVecino',
  'abrirModalReserva', 'cargarSlotsReserva', 'loadAdminInstalaciones', 'cargarUsoInstalacion',
  'verificarWhatsappPrompt',
  'loadMasterComunidades', 'cargarComunidadesSelectorMaster', 'abrirReciboMaster', 'cargarEmisionesMaster',
  'verificarCuotasPendientes', 'abrirReciboComunidadPendiente',
];

// name -> the folder that registered it ('core' for the core's own).
export function nombresRegistrados() {
  return new Map([...registro].map(([nombre, { origen }]) => [nombre, origen]));
}

export function instalarManejadores(destino = window) {
  for (const [nombre, { funcion }] of registro) destino[nombre] = funcion;
}
