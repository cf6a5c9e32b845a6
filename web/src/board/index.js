// Notices, queries and classified ads: the three views of the community's boards.
import { cargarAvisos } from './avisos.js';
import { cargarConsultas } from './consultas.js';
import { cargarAnuncios } from './anuncios.js';

export { cargarAvisos, cargarConsultas, cargarAnuncios };
