import { sesionActual, esSesionActual } from '../core/store.js';
import { enLaSesion } from '../core/encurso.js';
import { importarConReintento } from '../core/trozos.js';
import { avisarFalloDeCarga } from '../core/router.js';

// The page's features, each fetched the first time something needs it: its tab, a handler the
// markup calls, or a hook of the composition root. The login screen loads none of them, and a
// role never fetches the code of views it cannot reach (the back office, the invitation letter).
//
// An entry gives the import and the names of the functions its `manejadores` hands to the
// markup: those names go on window from the start as stand-ins (src/app/manejadores.js), so they
// are all known before their code is. A test checks each list against the module's table.
//
// A feature's entry (`index.js`) exports what the composition root wires when it arrives:
// `manejadores`, `limpiezasDeLaComunidad` (run at a sign-out and at a switch of community) and
// `limpiezasDeLaSesion` (at a sign-out).
export const MODULOS = {
  settings: {
    importar: () => import('../settings/index.js'),
    manejadores: ['switchConfigTab', 'subirFotoInmueble', 'guardarConfiguracion', 'eliminarFotoInmueble'],
  },
  incidents: {
    importar: () => import('../incidents/index.js'),
    manejadores: [
      'cambiarFiltroIncidencias', 'abrirModalCrearIncidencia', 'cerrarModalCrearIncidencia', 'abrirModalDetalleIncidencia',
      'cerrarModalIncidencia', 'guardarEstadoIncidencia', 'eliminarIncidenciaModal',
    ],
  },
  board: {
    importar: () => import('../board/index.js'),
    manejadores: [
      'abrirModalAviso', 'cerrarModalAviso', 'toggleDestacado', 'eliminarAviso',
      'filterConsultas', 'handleSearchConsultas', 'abrirModalConsulta', 'cerrarModalConsulta', 'abrirModalResponder',
      'cerrarModalResponder', 'eliminarConsulta',
      'filterAnuncios', 'abrirModalAnuncio', 'cerrarModalAnuncio', 'abrirModalReportar', 'cerrarModalReportar',
      'renovarAnuncio', 'eliminarAnuncio', 'enviarReporteAnuncio',
    ],
  },
  polls: {
    importar: () => import('../polls/index.js'),
    manejadores: [
      'cargarVotaciones', 'abrirModalVotacion', 'editarVotacion', 'cerrarModalVotacion', 'emitirVoto', 'votarOpcion',
      'toggleComentarios', 'loadComentarios', 'renderComentarios', 'updateCharCounter', 'borrarVotacion',
      'postComentario', 'eliminarComentario',
    ],
  },
  documents: {
    importar: () => import('../documents/index.js'),
    manejadores: [
      'cargarDocumentos', 'renderizarDocumentos', 'cambiarFiltroDocs', 'abrirModalDocumento', 'cerrarModalDocumento',
      'descargarArchivo', 'eliminarDocumento',
    ],
  },
  residents: {
    importar: () => import('../residents/index.js'),
    manejadores: [
      'filtrarVecinos', 'toggleEditarVecino', 'abrirModalVecino', 'cerrarModalVecino', 'guardarEdicionVecino',
      'resetearVecinoQR', 'eliminarVecino', 'handleCrearVecino', 'descargarPlantillaVecinos', 'importarVecinos',
      'generarInvitacionPDF', 'cerrarModalInvitacion', 'imprimirCartaInvitacion',
    ],
  },
  bookings: {
    importar: () => import('../bookings/index.js'),
    manejadores: [
      'abrirTarjetaReserva', 'abrirModalReserva', 'cerrarModalReserva', 'cargarSlotsReserva', 'seleccionarSlotReserva',
      'cancelarReserva', 'loadAdminInstalaciones', 'seleccionarInstalacionAdmin', 'abrirCrearInstalacion',
      'cerrarEditorInstalacion', 'eliminarInstalacionActual', 'toggleDiaHorario', 'agregarTramoHorario',
      'eliminarTramoHorario', 'actualizarTramoValor', 'switchInstTab', 'cargarUsoInstalacion',
    ],
  },
  profile: {
    importar: () => import('../profile/index.js'),
    manejadores: [
      'handleGuardarPerfil', 'handleCambiarPassword', 'handleToggleNotifWhatsapp', 'handleToggleNotifEmail',
      'cambiarFotoPerfil', 'switchPerfilTab', 'verificarWhatsappPrompt', 'dismissWhatsappPrompt', 'irAConfigurarWhatsapp',
      'loadActividadAdmin', 'verDetalleVecino', 'cerrarDetalleVecino',
    ],
  },
  backoffice: {
    importar: () => import('../backoffice/index.js'),
    manejadores: [
      'loadMasterComunidades', 'switchMasterSubtab', 'filtrarComunidadesMaster', 'cambiarFiltroEstadoMaster',
      'abrirModalNuevaComunidad', 'abrirModalEditarComunidad', 'cerrarModalMasterComunidad', 'handleCambiarPlanMaster',
      'handleGuardarMasterComunidad', 'handleRenovarContrato', 'cargarComunidadesSelectorMaster', 'cambiarComunidadMaster',
      'filtrarFacturasMaster', 'cambiarFiltroFacturasMaster', 'handleCambiarEstadoFactura', 'handleEliminarFactura',
      'handleGuardarMasterFactura', 'abrirModalNuevaFactura', 'cerrarModalMasterFactura', 'alCambiarComunidadFactura',
      'calcularTotalFactura', 'verReciboMaster',
      'cargarEmisionesMaster', 'filtrarEmisionesMaster', 'abrirModalPreviaEmision', 'cerrarModalPreviaEmision',
      'confirmarEmisionDesdePrevia', 'handleEmitirReciboIndividual', 'handleEjecutarEmisionMasiva', 'exportarRemesaCSV',
    ],
  },
  payments: {
    importar: () => import('../payments/index.js'),
    manejadores: [
      'verificarCuotasPendientes', 'cargarMisRecibosSaaSPage', 'filtrarRecibosSaaS', 'cambiarPaginaRecibosSaaS',
      'abrirReciboDesdeLista', 'abrirReciboComunidadPendiente', 'accionBannerCuotasPendientes', 'pagarReciboConStripe',
    ],
  },
  // The printable receipt dialog, opened by the receipts page and by the back office alike: its
  // buttons must not fetch either view.
  recibo: {
    importar: () => import('../shared/recibo.js'),
    manejadores: ['abrirReciboMaster', 'cerrarModalMasterRecibo', 'imprimirReciboMaster'],
  },
};

const cargados = new Map();
const enCamino = new Map();
const alLlegar = [];

// What runs once when a feature arrives, before anyone uses it: the registry puts its real
// functions on window, the composition root wires its clean-ups and hooks.
export function alCargarModulo(fn) {
  alLlegar.push(fn);
}

// The feature's module if it has arrived (so that a caller can stay synchronous), else undefined.
export function moduloCargado(carpeta) {
  return cargados.get(carpeta);
}

// Features whose chunks ran at their own addresses.
const corridos = new Set();

// The feature's module, fetched once; a failed fetch is forgotten so that the next use tries again.
export function cargarModulo(carpeta) {
  const listo = cargados.get(carpeta);
  if (listo) return Promise.resolve(listo);
  if (!enCamino.has(carpeta)) {
    const entrada = MODULOS[carpeta];
    if (!entrada) return Promise.reject(new Error(`No existe el módulo ${carpeta}`));
    enCamino.set(carpeta, importarConReintento(carpeta, entrada.importar, corridos).then(
      (modulo) => {
        enCamino.delete(carpeta);
        cargados.set(carpeta, modulo);
        for (const fn of alLlegar) fn(carpeta, modulo);
        return modulo;
      },
      (error) => {
        enCamino.delete(carpeta);
        throw error;
      },
    ));
  }
  return enCamino.get(carpeta);
}

// Calls `fn` with the feature's module: at once when it is there (the caller gets fn's own
// result), otherwise once it has arrived (a promise of that result). What was asked before a
// sign-out, another sign-in or a switch is dropped then, as a reply of an ended session is: its
// promise never settles, so neither `fn` nor a failure to load reaches the next user.
export function conModulo(carpeta, fn) {
  const listo = cargados.get(carpeta);
  if (listo) return fn(listo);
  return enLaSesion()(cargarModulo(carpeta)).then(fn);
}

// What a hook asks of a feature (a sign-in's first loads, the header's community): should the
// feature's code not arrive, the user is told as for a view, and the call waits for the feature's
// next arrival in the same session (the next open of a view that needs it), instead of being lost.
const pendientes = [];

export function cuandoLlegue(carpeta, fn) {
  const listo = cargados.get(carpeta);
  if (listo) return fn(listo);
  const marca = sesionActual();
  return cargarModulo(carpeta).then(
    (modulo) => (esSesionActual(marca) ? fn(modulo) : undefined),
    (error) => {
      if (!esSesionActual(marca)) return;
      avisarFalloDeCarga(error);
      pendientes.push({ carpeta, marca, fn });
    },
  );
}

alCargarModulo((carpeta, modulo) => {
  for (let i = pendientes.length - 1; i >= 0; i -= 1) {
    const { carpeta: suya, marca, fn } = pendientes[i];
    if (suya !== carpeta && esSesionActual(marca)) continue;
    pendientes.splice(i, 1);
    if (suya === carpeta && esSesionActual(marca)) Promise.resolve().then(() => fn(modulo));
  }
});
