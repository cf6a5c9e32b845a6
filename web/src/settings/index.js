// Community settings and the home wall. The core calls the loaders after a sign-in, at start-up
// with a stored session and from the router; other views call the save in automatic mode.
import { cargarConfiguracion, guardarConfiguracion, switchConfigTab, actualizarSaldoMuro } from './configuracion.js';
import { subirFotoInmueble, eliminarFotoInmueble, mostrarFotoInmueble } from './foto.js';
import { cargarDashboard, cargarActividadReciente } from './muro.js';
import { sinEnviosDobles } from '../core/envio.js';

export {
  cargarConfiguracion, guardarConfiguracion, switchConfigTab, actualizarSaldoMuro,
  subirFotoInmueble, eliminarFotoInmueble, mostrarFotoInmueble,
  cargarDashboard, cargarActividadReciente,
};

Object.assign(window, { switchConfigTab, subirFotoInmueble, ...sinEnviosDobles({ guardarConfiguracion, eliminarFotoInmueble }) });
