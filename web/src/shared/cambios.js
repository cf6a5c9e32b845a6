// A change the user asked for, sent and answered the same way in every view: an optional
// question first (nothing is sent on "no"), the request, then on success a toast and what the
// view does next (close a dialog, read its list again); on a refusal the view's text or its
// own reading of the reply; without an answer the connection text. Each view keeps its texts.
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';

// A refusal the user must hear about: the reply's `mensaje` when it has one, else our text (also
// for a reply without a JSON body).
export async function avisarRechazo(respuesta, alternativo) {
  let datos = null;
  try {
    datos = await respuesta.json();
  } catch {
    // A reply without a JSON body: our own text stands.
  }
  mostrarMensaje(mensajeDe(datos, alternativo), 'error');
}

// `pregunta`: () => boolean or a promise of one. `exito`: the success toast (none when absent).
// `rechazo`: a text shown as an error, or (respuesta) => what to do; null says nothing.
// `luego`: (respuesta) => what follows a success; awaited when it returns a promise.
// `registro`: the console's text for a failure (none when absent). `sinConexion`: the toast
// without an answer (null: none). Yields whether the change was made.
export async function enviarCambio(ruta, opciones, { pregunta, exito, rechazo, luego, registro, sinConexion = TEXTO_SIN_CONEXION } = {}) {
  if (pregunta) {
    const respuestaDelUsuario = pregunta();
    if (!(respuestaDelUsuario instanceof Promise ? await respuestaDelUsuario : respuestaDelUsuario)) return false;
  }
  try {
    const respuesta = await llamarApi(ruta, opciones);
    if (!respuesta.ok) {
      if (typeof rechazo === 'function') await rechazo(respuesta);
      else if (rechazo) mostrarMensaje(rechazo, 'error');
      return false;
    }
    if (exito) mostrarMensaje(exito);
    await luego?.(respuesta);
    return true;
  } catch (error) {
    if (registro) console.error(registro, error);
    if (sinConexion) mostrarMensaje(sinConexion, 'error');
    return false;
  }
}

// The same for a deletion the user confirms in the browser's own box.
export function borrarTrasConfirmar(pregunta, ruta, textos) {
  return enviarCambio(ruta, { metodo: 'DELETE' }, { ...textos, pregunta: () => window.confirm(pregunta) });
}
