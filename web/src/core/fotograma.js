// Work asked for many times between two frames done once, just before the next frame: a burst of
// keys in a search box costs one redraw, the one that shows the last key.
export function unaVezPorFotograma(fn) {
  let pedido = 0;
  return () => {
    if (pedido) return;
    pedido = requestAnimationFrame(() => {
      pedido = 0;
      fn();
    });
  };
}
