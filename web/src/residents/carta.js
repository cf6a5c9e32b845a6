// The printable invitation letter of a resident who still has to register. Its QR code is drawn
// here in the page: the registration code is enough to take the account over, so it never goes
// to any outside service.
import { estadoApp } from '../core/store.js';
import { mostrarMensaje } from '../core/toast.js';
import { mostrarModal, ocultarModal } from '../core/dialogs.js';
import { textoViviendaCarta, lineaBuzon, enlaceInvitacion, fechaCarta } from './vista.js';
import { $ } from '../core/dom.js';

// The generator loads with the first letter, off the path to the first paint.
let generador = null;
// Only the newest letter's code may land in the image, however the drawings finish.
let dibujoActual = 0;

function escribir(id, texto) {
  const el = $(id);
  if (el) el.textContent = texto;
}

async function dibujarQR(enlace) {
  const imagen = $('carta-qr');
  if (!imagen) return;
  const turno = ++dibujoActual;
  imagen.removeAttribute('src');
  try {
    generador ??= import('qrcode').then((m) => m.default ?? m);
    const QRCode = await generador;
    const datos = await QRCode.toDataURL(enlace, { width: 200, margin: 1, errorCorrectionLevel: 'M' });
    if (turno === dibujoActual) imagen.src = datos;
  } catch (error) {
    console.error('Error al dibujar el código QR:', error);
  }
}

export function generarInvitacionPDF(id, registro) {
  const vecino = registro || (estadoApp.vecinos || []).find((v) => v.id === id);
  if (!vecino) {
    mostrarMensaje('Vecino no encontrado', 'error');
    return;
  }
  if (!vecino.registro_token) {
    mostrarMensaje('Este vecino ya tiene su cuenta activa o no requiere activación.', 'error');
    return;
  }
  const mancomunidad = estadoApp.es_mancomunidad === true;
  const vivienda = textoViviendaCarta(vecino, mancomunidad, ' • ');
  escribir('carta-fecha', fechaCarta());
  escribir('carta-vecino-vivienda', vivienda);
  escribir('carta-vecino-vivienda-detalle', vivienda);
  escribir('carta-vecino-nombre', vecino.nombre ?? '');
  escribir('carta-vecino-contacto', `Contacto: ${vecino.nombre_contacto || 'Residente Principal'}`);
  escribir('carta-vecino-password', vecino.password_inicial || 'No configurada');
  escribir('carta-vecino-comunidad', estadoApp.comunidad?.nombre || 'Mi Edificio');
  dibujarQR(enlaceInvitacion(window.location, vecino.registro_token));
  escribir('carta-destinatario-buzon', lineaBuzon(vecino, mancomunidad));
  mostrarModal('modal-invitacion-pdf');
}

export function cerrarModalInvitacion() {
  ocultarModal('modal-invitacion-pdf');
}

// Print rules that exist only while the browser prints: the letter alone, without the dialog's
// header and action bar. The dialog's card neither rounds nor clips on paper, where the letter's
// own padding is gone and its corner texts would fall into the rounded corners.
const REGLAS_IMPRESION = `@media print {
  body * { visibility: hidden; }
  #modal-invitacion-pdf, #modal-invitacion-pdf *, #carta-imprimible-container, #carta-imprimible-container * { visibility: visible; }
  #modal-invitacion-pdf { position: absolute; left: 0; top: 0; width: 100%; height: auto; background: white; box-shadow: none; }
  #modal-invitacion-content { height: auto; border-radius: 0; overflow: visible; box-shadow: none; }
  #carta-imprimible-container { padding: 0; background: white; overflow: visible; }
  #invitacion-carta-fisica { border: none; box-shadow: none; padding: 0; }
  #modal-invitacion-content > *:not(#carta-imprimible-container) { display: none !important; }
}`;

export function imprimirCartaInvitacion() {
  const estilo = document.createElement('style');
  estilo.id = 'temp-print-style';
  estilo.textContent = REGLAS_IMPRESION;
  document.head.appendChild(estilo);
  try {
    window.print();
  } finally {
    estilo.remove();
  }
}

// After a sign-out the letter keeps nothing of the resident (his code least of all).
export function limpiarCarta() {
  dibujoActual += 1;
  ocultarModal('modal-invitacion-pdf');
  $('carta-qr')?.removeAttribute('src');
  for (const id of ['carta-vecino-nombre', 'carta-vecino-contacto', 'carta-vecino-vivienda-detalle', 'carta-vecino-password', 'carta-destinatario-buzon', 'carta-fecha']) escribir(id, '');
  escribir('carta-vecino-vivienda', '--');
  escribir('carta-vecino-comunidad', 'Comunidad de Propietarios');
}

export const manejadores = { generarInvitacionPDF, cerrarModalInvitacion, imprimirCartaInvitacion };
