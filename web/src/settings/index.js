// Community settings and the home wall. The composition root wires the loaders to the sign-in,
// the start-up and the router, and hands the automatic save to the views that need it.
import { cargarConfiguracion, guardarConfiguracion, switchConfigTab, eliminarFotoInmueble, trasCargarConfiguracion, limpiezasDeLaComunidad as deLaConfiguracion } from './configuracion.js';
import { subirFotoInmueble } from './foto.js';
import { cargarDashboard, trasCargarMuro, limpiezasDeLaComunidad as delMuro } from './muro.js';
import { sinEnviosDobles } from '../core/envio.js';

export { cargarConfiguracion, guardarConfiguracion, switchConfigTab, eliminarFotoInmueble, cargarDashboard, trasCargarConfiguracion, trasCargarMuro };

export const manejadores = { switchConfigTab, subirFotoInmueble, ...sinEnviosDobles({ guardarConfiguracion, eliminarFotoInmueble }) };

export const limpiezasDeLaComunidad = [...deLaConfiguracion, ...delMuro];
