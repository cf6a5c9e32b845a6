// Fee receipts and card payments. Filled in by the payments feature; the start-up routing
// hands it the return from the card checkout.
import { mostrarMensaje } from '../core/toast.js';

export async function confirmarRetornoStripe(sessionId, factura) {} // eslint-disable-line no-unused-vars

// Until the payments feature brings its own notice, the toast stands in.
export function mostrarNotificacion(texto, tipo) {
  mostrarMensaje(texto, tipo === 'exito' ? 'success' : 'error');
}
