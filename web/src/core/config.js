// Build settings (see web/vite-plugins/settings.js), fixed when the script starts.
/* global __AJUSTES__ */
export const ajustes = typeof __AJUSTES__ === 'undefined'
  ? { urlBaseApi: 'http://127.0.0.1:8787/api', firebase: null, vapidKey: '', videoBienvenida: '', demo: null, dominioSinEmail: 'sin-email.tavelo.invalid' }
  : __AJUSTES__;

export const urlBaseApi = ajustes.urlBaseApi;
// The back end's origin: files that records name by a relative path are fetched from there.
export const urlBaseArchivos = urlBaseApi.replace('/api', '');
