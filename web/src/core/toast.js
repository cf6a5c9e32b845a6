// The single toast at the bottom right; hidden again 3 s after each call.
import { alDejarLaComunidad } from './limpieza.js';

const CLASES_OCULTO = ['translate-y-20', 'opacity-0'];

export function claseIconoToast(tipo) {
  return tipo === 'success'
    ? 'fa-solid fa-circle-check text-green-400 text-xl'
    : 'fa-solid fa-circle-xmark text-red-400 text-xl';
}

export function mostrarMensaje(texto, tipo = 'success') {
  const toast = document.getElementById('toast-notification');
  if (!toast) return;
  document.getElementById('toast-message').textContent = texto;
  document.getElementById('toast-icon').className = claseIconoToast(tipo);
  toast.classList.remove(...CLASES_OCULTO);
  setTimeout(() => toast.classList.add(...CLASES_OCULTO), 3000);
}

// Sign-out or switch: what the toast said was about the community left.
export function ocultarMensaje() {
  document.getElementById('toast-notification')?.classList.add(...CLASES_OCULTO);
}

alDejarLaComunidad(ocultarMensaje);
