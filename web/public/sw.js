// Push service worker: shows each pushed message and opens the application when one is clicked.
// It caches and serves nothing.
const ICONO = '/icon-512.png';

function leerMensaje(evento) {
  const mensaje = { titulo: 'Tavelo', mensaje: 'Nueva notificación vecinal', url: '/' };
  if (!evento.data) return mensaje;
  let datos;
  try {
    datos = evento.data.json();
  } catch {
    return { ...mensaje, mensaje: evento.data.text() };
  }
  // JSON that is not an object ("hola", 5, null) is shown as the text it came as.
  if (!datos || typeof datos !== 'object') return { ...mensaje, mensaje: evento.data.text() };
  return {
    titulo: datos.titulo || mensaje.titulo,
    mensaje: datos.mensaje || mensaje.mensaje,
    url: typeof datos.url === 'string' && datos.url ? datos.url : '/',
  };
}

// A pushed address is opened only on this origin; one elsewhere opens the application's root.
function destinoDe(url) {
  try {
    const destino = new URL(url || '/', self.location.origin);
    if (destino.origin === self.location.origin) return destino.href;
  } catch {
    // an unreadable address falls back to the root
  }
  return new URL('/', self.location.origin).href;
}

self.addEventListener('push', (evento) => {
  const m = leerMensaje(evento);
  evento.waitUntil(
    self.registration.showNotification(m.titulo, {
      body: m.mensaje,
      icon: ICONO,
      badge: ICONO,
      vibrate: [100, 50, 100],
      data: { url: m.url },
    })
  );
});

self.addEventListener('notificationclick', (evento) => {
  evento.notification.close();
  const destino = destinoDe(evento.notification.data && evento.notification.data.url);
  evento.waitUntil(
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((ventanas) => {
      const abierta = ventanas.find((v) => v.url === destino && 'focus' in v);
      if (abierta) return abierta.focus();
      if (self.clients.openWindow) return self.clients.openWindow(destino);
      return undefined;
    })
  );
});
