// Clickable cards and rows that are not buttons: reachable with Tab, opened with Enter or Space
// as a button is. Put `atributosActivable()` in a template's opening tag (beside its onclick),
// or call `hacerActivable(el)` on an element built in code; the key handling is shared.
export function atributosActivable() {
  return 'role="button" tabindex="0" data-activable';
}

export function hacerActivable(el) {
  el.setAttribute('role', 'button');
  el.tabIndex = 0;
  el.setAttribute('data-activable', '');
  return el;
}

// Only the card itself: a button or field inside it keeps its own keys.
function alPulsarTecla(evento) {
  if (evento.key !== 'Enter' && evento.key !== ' ') return;
  const el = evento.target;
  if (evento.defaultPrevented || !el?.hasAttribute?.('data-activable')) return;
  evento.preventDefault();
  el.click();
}

if (typeof document !== 'undefined') document.addEventListener('keydown', alPulsarTecla);
