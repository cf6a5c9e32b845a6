// One way to load records into a view: while the reply is on its way the view shows its loading
// state, and then the rows (or the view's own "no records" text, which its drawing gives), or,
// when the back end cannot be reached or refuses, the error inside the view. Never an endless
// "Cargando…", never an empty list standing in for a missing back end; the next open of the view
// (or any other call of its loader) reads again.
import { TEXTO_SIN_CONEXION, mensajeDe } from './api.js';
import { escaparHtml } from './escape.js';
import { sesionActual, esSesionActual } from './store.js';
import { detenerTandas, vaciarTabla } from './tandas.js';
import { $ } from './dom.js';

export const TEXTO_RECHAZO_CARGA = 'Error al cargar los datos.';

export function htmlCargando(texto = 'Cargando...') {
  return `<div class="col-span-full flex flex-col items-center justify-center py-14 text-gray-400"><i class="fa-solid fa-circle-notch fa-spin text-2xl"></i><p class="text-sm mt-3">${escaparHtml(texto)}</p></div>`;
}

export function htmlErrorDeCarga(texto) {
  return `<p class="col-span-full text-center text-red-500 font-medium py-10" role="alert" data-error-de-carga>${escaparHtml(texto)}</p>`;
}

// A state in a table body goes in one row across its columns.
function enFila(html, columnas) {
  return columnas ? `<tr><td colspan="${columnas}" class="px-4">${html}</td></tr>` : html;
}

// Per element: what a load of which session drew there last ('filas' or 'error'), and the latest
// load that may draw it.
const mostrado = new WeakMap();
const turnos = new WeakMap();

// The view's own loading state (its markup, or what a sign-out or a switch put back in place of
// the records of the session that ended) stays while it reads; an error or an empty box gives
// way to the loading state, rows of this session stay until the new ones are drawn.
function pideCargando(el) {
  const m = mostrado.get(el);
  if (m && esSesionActual(m.sesion)) return m.estado === 'error';
  return !el.firstElementChild;
}

function elementos(donde) {
  return (Array.isArray(donde) ? donde : [donde]).map((d) => (typeof d === 'string' ? $(d) : d)).filter(Boolean);
}

function escribir(el, html) {
  detenerTandas(el);
  vaciarTabla(el, html);
}

// `donde`: the element (or id, or a list of them) where the loading state and the error show;
// `filas`: elements that hold the rows elsewhere, hidden while a state shows in `donde` (which is
// then hidden once the rows are drawn). `leer()` yields fetch's Response or leerJson's
// { ok, status, datos }; `convertir(respuesta)` reads a Response's body (JSON by default);
// `pintar(datos)` draws the rows, its own "no records" text included, and may throw on a reply it
// cannot read (an error like a missing back end). `cargando`: the loading markup; `rechazo`: the
// text of a refusal without a `mensaje` of its own, or a function of the status that gives the
// whole text; `columnas`: a table body's width.
// Rows this session has shown stay while the view reads again (a reload after a change, a filter);
// a failure always shows in the view, in their place. Yields true once the rows are drawn, false
// on a failure, and never settles for a reply of an ended session (api.js drops it), as nothing
// of that session may be drawn.
export async function cargarEnVista(donde, { leer, pintar, convertir = (r) => r.json(), cargando = htmlCargando(), rechazo = TEXTO_RECHAZO_CARGA, columnas = 0, filas = [] }) {
  const estados = elementos(donde);
  const bloques = elementos(filas);
  const sesion = sesionActual();
  const turno = {};
  for (const el of estados) turnos.set(el, turno);
  const sinCargando = estados.filter(pideCargando);
  if (sinCargando.length) mostrarEstado(sinCargando, bloques, enFila(cargando, columnas));
  const vigente = () => estados.every((el) => turnos.get(el) === turno);
  let texto;
  try {
    const respuesta = await leer();
    if (!vigente()) {
      descartar(respuesta);
      return false;
    }
    if (respuesta.ok) {
      const datos = 'datos' in respuesta ? respuesta.datos : await convertir(respuesta);
      if (!vigente()) return false;
      if (bloques.length) mostrarFilas(estados, bloques);
      for (const el of estados) mostrado.set(el, { sesion, estado: 'filas' });
      pintar(datos);
      return true;
    }
    const cuerpo = await (respuesta.respuesta ?? respuesta).json().catch(() => null);
    texto = typeof rechazo === 'function' ? rechazo(respuesta.status) : mensajeDe(cuerpo, rechazo);
  } catch (error) {
    console.error('Error al cargar la vista:', error);
    texto = TEXTO_SIN_CONEXION;
  }
  if (!vigente()) return false;
  for (const el of estados) mostrado.set(el, { sesion, estado: 'error' });
  mostrarEstado(estados, bloques, enFila(htmlErrorDeCarga(texto), columnas));
  return false;
}

// A reply no one will draw is still read to its end: until then its request stays open.
function descartar(respuesta) {
  const r = respuesta?.respuesta ?? respuesta;
  if (typeof r?.arrayBuffer === 'function' && !r.bodyUsed) r.arrayBuffer().catch(() => {});
}

function mostrarEstado(estados, bloques, html) {
  for (const el of estados) {
    escribir(el, html);
    if (bloques.length) el.classList.remove('hidden');
  }
  for (const b of bloques) b.classList.add('hidden');
}

function mostrarFilas(estados, bloques) {
  for (const el of estados) {
    escribir(el, '');
    el.classList.add('hidden');
  }
  for (const b of bloques) b.classList.remove('hidden');
}
