// Push service worker: shows each pushed message and opens the application when one is clicked.
// It caches and serves nothing.
const ICONO = '/icon-512.png';

function leerMensaje(evento) {
  const mensaje = { titulo: 'Tavelo', mensaje: 'Nueva notificación vecinal', url: '/' };
  if (!evento.data) return mensaje;
  try {
    const datos = evento.data.json();
    return {
      titulo: datos.titulo || mensaje.titulo,
      mensaje: datos.mensaje || mensaje.mensaje,
      url: datos.url || '/',
    };
  } catch {
    return { ...mensaje, mensaje: evento.data.text() };
  }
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
  const destino = new URL((evento.notification.data && evento.notification.data.url) || '/', self.location.origin).href;
  evento.waitUntil(
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((ventanas) => {
      const abierta = ventanas.find((v) => v.url === destino && 'focus' in v);
      if (abierta) return abierta.focus();
      if (self.clients.openWindow) return self.clients.openWindow(destino);
      return undefined;
    })
  );
});
