// The page's features, each by the entry of its folder. An entry hands the composition root what
// it wires: `manejadores` (the functions the markup calls by name), `limpiezasDeLaComunidad`
// (run at a sign-out and at a switch of community) and `limpiezasDeLaSesion` (at a sign-out).
import * as ajustes from '../settings/index.js';
import * as incidencias from '../incidents/index.js';
import * as tablon from '../board/index.js';
import * as votaciones from '../polls/index.js';
import * as documentos from '../documents/index.js';
import * as vecinos from '../residents/index.js';
import * as reservas from '../bookings/index.js';
import * as perfil from '../profile/index.js';
import * as backoffice from '../backoffice/index.js';
import * as pagos from '../payments/index.js';

export const MODULOS = {
  settings: ajustes,
  incidents: incidencias,
  board: tablon,
  polls: votaciones,
  documents: documentos,
  residents: vecinos,
  bookings: reservas,
  profile: perfil,
  backoffice,
  payments: pagos,
};
