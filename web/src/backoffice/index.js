// The operator's back office: its loader for the router, and what the composition root wires.
import { loadMasterComunidades, registrarSubtabMaster, switchMasterSubtab, limpiezasDeLaSesion as deLaCarga } from './carga.js';
import { filtrarComunidadesMaster, cambiarFiltroEstadoMaster } from './rejilla.js';
import * as editor from './editor.js';
import * as selector from './selector.js';
import * as facturas from './facturas.js';
import * as emisiones from './emisiones.js';

export { loadMasterComunidades, registrarSubtabMaster };
export { cargarComunidadesSelectorMaster } from './selector.js';

export const manejadores = {
  loadMasterComunidades, switchMasterSubtab, filtrarComunidadesMaster, cambiarFiltroEstadoMaster,
  ...editor.manejadores, ...selector.manejadores, ...facturas.manejadores, ...emisiones.manejadores,
};

// The back office spans every community: a switch keeps it, a sign-out empties it.
export const limpiezasDeLaSesion = [...deLaCarga, ...selector.limpiezasDeLaSesion, ...facturas.limpiezasDeLaSesion, ...emisiones.limpiezasDeLaSesion];
