// The single toast at the bottom right; hidden again 3 s after each call.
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

// Sign-out: what the toast said was for the user who left.
export function ocultarMensaje() {
  document.getElementById('toast-notification')?.classList.add(...CLASES_OCULTO);
}
