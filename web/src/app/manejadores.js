// The handler registry: the one place that puts the page's functions on window, where the
// markup's inline handlers (`onclick="abrirModalAviso()"`) find them by name. Features export
// their table (`manejadores`); the core's come from here. A test checks both ways that every
// name the markup calls is registered and that nothing is registered that no one calls.
//
// An entry is a name and the function to call. A feature's names are known before its code is
// (src/app/modulos.js): until it arrives each stands in with a function that fetches the module
// and then calls the real one, which then replaces it on window.
import { switchTab, toggleSidebar } from '../core/router.js';
import {
  cargarPerfilUsuario, logout, togglePasswordVisibility,
  mostrarFormularioRecuperar, cancelarRecuperar, mostrarFormularioRestablecer, cancelarRestablecer, cancelarActivacion,
} from '../core/session.js';
import { mostrarConfirmacion, mostrarAlerta } from '../core/dialogs.js';
import { requestPushPermission, dismissPushPrompt } from '../core/push.js';
import { retenerEnvio } from '../core/envio.js';
import { avisarFalloDeCarga } from '../core/router.js';
import { MODULOS, conModulo, alCargarModulo } from './modulos.js';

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

// A stand-in runs in the event that called it, the module comes later: a form's submit must be
// stopped now, or the browser would send the form itself before the real handler could. Code that
// does not arrive is reported; a click made before a sign-out does nothing after it.
function suplente(carpeta, nombre) {
  return function (...argumentos) {
    retenerEnvio(argumentos);
    const llegada = Promise.resolve(conModulo(carpeta, (modulo) => ({ modulo })));
    return llegada.then((r) => r?.modulo.manejadores[nombre].apply(this, argumentos), avisarFalloDeCarga);
  };
}

for (const [carpeta, { manejadores }] of Object.entries(MODULOS)) {
  registrar(Object.fromEntries(manejadores.map((nombre) => [nombre, suplente(carpeta, nombre)])), carpeta);
}

let destinoInstalado = null;

// When a feature arrives its real functions take the stand-ins' places, on window too.
alCargarModulo((carpeta, modulo) => {
  for (const [nombre, funcion] of Object.entries(modulo.manejadores ?? {})) {
    const entrada = registro.get(nombre);
    if (entrada?.origen !== carpeta) continue;
    entrada.funcion = funcion;
    if (destinoInstalado) destinoInstalado[nombre] = funcion;
  }
});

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

// The function registered under `nombre` as it is at each call: the stand-in until its feature
// has arrived, then the real one. For listeners the composition root attaches itself.
export function manejador(nombre) {
  return (...argumentos) => registro.get(nombre).funcion(...argumentos);
}

export function instalarManejadores(destino = window) {
  destinoInstalado = destino;
  for (const [nombre, { funcion }] of registro) destino[nombre] = funcion;
}
