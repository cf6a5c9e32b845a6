// Hooks between this feature and the rest of the page.

// Operations of views that arrive later (pending fees, the WhatsApp strip, the notice dialog)
// are called only once their module has set them on window.
export function llamarSiExiste(nombre, ...argumentos) {
  const funcion = window[nombre];
  return typeof funcion === 'function' ? funcion(...argumentos) : undefined;
}
