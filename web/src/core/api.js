// One way to call the back end: address, bearer token, JSON or multipart bodies.
import { urlBaseApi, urlBaseArchivos } from './config.js';
import { estadoApp, sesionActual, esSesionActual } from './store.js';
import { alDejarLaComunidad } from './limpieza.js';
import { mientrasValga } from './encurso.js';

export const TEXTO_SIN_CONEXION = 'Error de conexión';
export const TEXTO_SIN_CONEXION_LOGIN = 'No se pudo conectar con el servidor';
export const TEXTO_SIN_CONEXION_SUBIDA = 'Error al conectar con el servidor';

// Path plus an optional query; query values are always URI-encoded.
export function urlApi(ruta, consulta) {
  let url = urlBaseApi + ruta;
  if (consulta) {
    const partes = Object.entries(consulta)
      .filter(([, v]) => v !== undefined && v !== null)
      .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`);
    if (partes.length) url += `?${partes.join('&')}`;
  }
  return url;
}

// The request options fetch gets. `json` is serialised with its content type; a FormData body
// goes without one so the browser writes the multipart boundary; `sinToken` is for the five
// sign-in calls, which never carry the bearer token; `siCambio` is the validator of a reply the
// caller already holds.
export function opcionesPeticion({ metodo = 'GET', json, formulario, sinToken = false, tipoJson = false, siCambio } = {}) {
  const headers = {};
  if (!sinToken) headers.Authorization = `Bearer ${estadoApp.token}`;
  if (siCambio) headers['If-None-Match'] = siCambio;
  const opciones = { method: metodo, headers };
  if (json !== undefined) {
    headers['Content-Type'] = 'application/json';
    opciones.body = JSON.stringify(json);
  } else if (formulario !== undefined) {
    opciones.body = formulario;
  } else if (tipoJson) {
    headers['Content-Type'] = 'application/json';
  }
  return opciones;
}

// Changes sent and not yet answered by the back end, whatever session sent them: a view that
// reloads after a switch waits for them, so it shows what the back end holds once they are done.
const cambiosEnCamino = new Set();

// A change the back end never answers must not hold the caller for good: past `plazo` ms it goes
// on with what the back end holds then.
export function trasLosCambiosEnCamino(plazo = 20_000) {
  const todos = Promise.allSettled([...cambiosEnCamino]).then(() => undefined);
  return Promise.race([todos, new Promise((listo) => { setTimeout(listo, plazo); })]);
}

function anotarCambio(envio) {
  const hecho = envio.then(() => undefined, () => undefined);
  cambiosEnCamino.add(hecho);
  hecho.then(() => cambiosEnCamino.delete(hecho));
}

const LECTURAS = ['json', 'text', 'blob', 'arrayBuffer', 'formData'];

// Sends one call; yields fetch's Response. Network failures reject, as fetch does: the caller
// catches them and shows its own text.
// A reply belongs to the session the call was made in. Once that session is over (sign-out,
// another sign-in, a change of community) neither its reply, its body nor its failure ever
// reaches the caller: its await simply never resumes, so nothing of the earlier user is
// rendered, stored or toasted. Code after the await that must run anyway (a button left in
// progress) belongs in an alDejarLaComunidad clean-up. Reads still under way are also aborted, to
// free the connections; a change (POST, PUT, DELETE, such as a sign-out's own call) is let
// through to the back end, only its reply is dropped.
export function llamarApi(ruta, opciones = {}) {
  const marca = { ...sesionActual(), token: estadoApp.token };
  const vigente = () => esSesionActual(marca) && estadoApp.token === marca.token;
  const entregar = (promesa) => mientrasValga(vigente, promesa);
  const peticion = opcionesPeticion(opciones);
  if (peticion.method === 'GET') peticion.signal = marca.senal;
  const envio = fetch(urlApi(ruta, opciones.consulta), peticion);
  if (peticion.method !== 'GET') anotarCambio(envio);
  return entregar(envio).then((respuesta) => {
    // The body is read later; it is held back the same way.
    for (const lectura of LECTURAS) {
      if (typeof respuesta?.[lectura] !== 'function') continue;
      const leer = respuesta[lectura].bind(respuesta);
      respuesta[lectura] = () => entregar(leer());
    }
    return respuesta;
  });
}

// Reads the page repeats on every open (the wall's counter and card, the fee check) keep their
// parsed reply with the back end's validator: the next read of the same address in the same
// session asks whether it changed, and an unchanged reply (304) comes without a body, so the
// same large list is neither received nor parsed again. The value is shared by every reader of
// that address: they read it and never change it.
const guardadas = new Map();
alDejarLaComunidad(() => guardadas.clear());

// Yields { ok, status, datos } with the parsed body of a 2xx reply (a body that is not JSON
// rejects, as respuesta.json() does), or { ok: false, status, respuesta } for any other status,
// whose body is left for the caller to read.
export async function leerJson(ruta, opciones = {}) {
  const url = urlApi(ruta, opciones.consulta);
  const token = estadoApp.token;
  const previa = guardadas.get(url);
  const vigente = previa && previa.token === token ? previa : null;
  const respuesta = await llamarApi(ruta, { ...opciones, siCambio: vigente?.etag });
  if (respuesta.status === 304 && vigente) return { ok: true, status: 200, datos: vigente.datos };
  if (!respuesta.ok) {
    guardadas.delete(url);
    return { ok: false, status: respuesta.status, respuesta };
  }
  const datos = await respuesta.json();
  const etag = respuesta.headers?.get?.('ETag');
  if (etag) guardadas.set(url, { token, etag, datos });
  else guardadas.delete(url);
  return { ok: true, status: respuesta.status, datos };
}

// The reply's `mensaje` when it has one, else the caller's own text.
export function mensajeDe(datos, alternativo) {
  return (datos && typeof datos.mensaje === 'string' && datos.mensaje) || alternativo;
}

// A file named by a record: an absolute address stays as it is, a path goes on the back end's origin.
export function urlArchivo(valor) {
  if (!valor) return '';
  return String(valor).startsWith('http') ? valor : urlBaseArchivos + valor;
}
