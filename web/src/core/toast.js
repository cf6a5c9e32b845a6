// The single toast at the bottom right; hidden again 3 s after each call.
import { alDejarLaComunidad } from './limpieza.js';

const CLASES_OCULTO = ['translate-y-20', 'opacity-0'];

export function claseIconoToast(tipo) {
  return tipo === 'success'
    ? 'fa-solid fa-circle-check text-green-400 text-xl'
    : 'fa-solid fa-circle-xmark text-red-400 text-xl';
}

// One hiding pending: an earlier toast's never cuts a later one short.
let ocultacion = null;

export function mostrarMensaje(texto, tipo = 'success') {
  const toast = document.getElementById('toast-notification');
  if (!toast) return;
  document.getElementById('toast-message').textContent = texto;
  document.getElementById('toast-icon').className = claseIconoToast(tipo);
  toast.classList.remove(...CLASES_OCULTO);
  clearTimeout(ocultacion);
  ocultacion = setTimeout(() => toast.classList.add(...CLASES_OCULTO), 3000);
}

// Sign-out or switch: what the toast said was about the community left, and goes with it.
export function ocultarMensaje() {
  clearTimeout(ocultacion);
  document.getElementById('toast-notification')?.classList.add(...CLASES_OCULTO);
  const texto = document.getElementById('toast-message');
  if (texto) texto.textContent = '';
}

alDejarLaComunidad(ocultarMensaje);
