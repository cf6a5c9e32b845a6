// The messaging library behind two operations, the foreground handler and the device's push
// token, so the opt-in does not depend on the library itself. A build without a Firebase
// project has no messaging. A browser test installs a local stand-in with the same two
// operations as `window.__TAVELO_MENSAJERIA__` before the page loads.
export async function crearMensajeria({ conPush, firebase, vapidKey }) {
  const sustituto = globalThis.__TAVELO_MENSAJERIA__;
  if (sustituto && typeof sustituto.obtenerToken === 'function') return sustituto;
  if (!conPush) return null;
  const { initializeApp } = await import('firebase/app');
  const { getMessaging, onMessage, getToken } = await import('firebase/messaging');
  const instancia = getMessaging(initializeApp(firebase));
  return {
    alRecibir: (manejador) => onMessage(instancia, manejador),
    obtenerToken: (registro) => getToken(instancia, { vapidKey, serviceWorkerRegistration: registro }),
  };
}
