// Notices, queries and classified ads: the three views of the community's boards.
import * as avisos from './avisos.js';
import * as consultas from './consultas.js';
import * as anuncios from './anuncios.js';

export { cargarAvisos } from './avisos.js';
export { cargarConsultas } from './consultas.js';
export { cargarAnuncios } from './anuncios.js';

export const manejadores = { ...avisos.manejadores, ...consultas.manejadores, ...anuncios.manejadores };

export const limpiezasDeLaComunidad = [...avisos.limpiezasDeLaComunidad, ...consultas.limpiezasDeLaComunidad, ...anuncios.limpiezasDeLaComunidad];
