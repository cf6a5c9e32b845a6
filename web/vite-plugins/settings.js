// Build settings: everything the page needs to know about its surroundings comes from the
// environment of `npm run build`, never from constants in the code.
const API_POR_DEFECTO = 'http://127.0.0.1:8787/api';

const CLAVES_FIREBASE = {
  apiKey: 'TAVELO_FIREBASE_API_KEY',
  authDomain: 'TAVELO_FIREBASE_AUTH_DOMAIN',
  projectId: 'TAVELO_FIREBASE_PROJECT_ID',
  storageBucket: 'TAVELO_FIREBASE_STORAGE_BUCKET',
  messagingSenderId: 'TAVELO_FIREBASE_MESSAGING_SENDER_ID',
  appId: 'TAVELO_FIREBASE_APP_ID',
};

function texto(env, clave) {
  return (env[clave] || '').trim();
}

// The Firebase project is used only when all six values are given; otherwise push stays off.
function proyectoFirebase(env) {
  const config = {};
  for (const [campo, clave] of Object.entries(CLAVES_FIREBASE)) config[campo] = texto(env, clave);
  return Object.values(config).every(Boolean) ? config : null;
}

export function ajustesDeCompilacion(env) {
  const firebase = proyectoFirebase(env);
  const demoEmail = texto(env, 'TAVELO_DEMO_EMAIL');
  const demoPassword = texto(env, 'TAVELO_DEMO_PASSWORD');
  return {
    firebase,
    pagina: {
      urlBaseApi: texto(env, 'TAVELO_API_URL') || API_POR_DEFECTO,
      firebase,
      vapidKey: firebase ? texto(env, 'TAVELO_FIREBASE_VAPID_KEY') : '',
      videoBienvenida: texto(env, 'TAVELO_WELCOME_VIDEO_URL'),
      demo: demoEmail && demoPassword ? { email: demoEmail, password: demoPassword } : null,
      dominioSinEmail: texto(env, 'TAVELO_NO_EMAIL_DOMAIN') || 'sin-email.tavelo.invalid',
    },
  };
}
