// One flow for an image the user picks in a file field: a toast while it goes up as one form
// field, the caller's use of the reply, the back end's text on a refusal, and the upload
// failure text when there is no answer.
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION_SUBIDA } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';

export async function subirImagen(entrada, { ruta, campo, textoSubiendo, textoRechazo, textoRegistro, alSubir, vaciarEntrada = false }) {
  const archivo = entrada?.files?.[0];
  if (!archivo) return;
  mostrarMensaje(textoSubiendo);
  const formulario = new FormData();
  formulario.append(campo, archivo);
  try {
    const respuesta = await llamarApi(ruta, { metodo: 'POST', formulario });
    const datos = await respuesta.json();
    if (!respuesta.ok) {
      mostrarMensaje(mensajeDe(datos, textoRechazo), 'error');
      return;
    }
    alSubir(datos);
  } catch (error) {
    console.error(textoRegistro, error);
    mostrarMensaje(TEXTO_SIN_CONEXION_SUBIDA, 'error');
  } finally {
    // The same file can be chosen again after a refusal.
    if (vaciarEntrada) entrada.value = '';
  }
}
