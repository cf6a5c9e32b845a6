// Background messaging worker, served beside /sw.js. The page asks for its push token on the
// /sw.js registration, so pushes reach that worker; this one is kept for the messaging
// library's own default registration path. The project is written in at build time.
const configFirebase = __CONFIG_FIREBASE__;

if (configFirebase) {
  importScripts('/firebase/firebase-app-compat.js', '/firebase/firebase-messaging-compat.js');
  firebase.initializeApp(configFirebase);
  const messaging = firebase.messaging();
  messaging.onBackgroundMessage((payload) => {
    console.log('[firebase-messaging-sw.js] Mensaje en segundo plano recibido ', payload);
    const notificacion = payload.notification || {};
    self.registration.showNotification(notificacion.title, {
      body: notificacion.body,
      icon: '/logo_tavelo.png',
      data: payload.data,
    });
  });
}
