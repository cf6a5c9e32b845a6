// The client store and the persisted sign-in.
export const CLAVE_TOKEN = 'tavelo_token';
export const CLAVE_USUARIO = 'tavelo_user';
export const CLAVE_EMAIL_RECORDADO = 'tavelo_remember_email';

export function restaurarUsuario(almacen = localStorage) {
  const texto = almacen.getItem(CLAVE_USUARIO);
  if (!texto || texto === 'undefined') return null;
  try {
    return JSON.parse(texto);
  } catch (error) {
    console.error('Error al inicializar usuario:', error);
    almacen.removeItem(CLAVE_USUARIO);
    return null;
  }
}

function camposIniciales() {
  return {
    activeTab: 'dashboard',
    instalaciones: [],
    incidencias: [],
    filtroIncidencias: 'todas',
    documentos: [],
    filtroDocumentos: 'todas',
    vecinos: [],
    es_mancomunidad: false,
    editandoVecinoId: null,
    masterComunidades: [],
    masterFacturas: [],
    masterEmisiones: null,
    masterSubtab: 'comunidades',
    filtroEstadoMaster: 'todas',
    filtroFacturasMaster: 'todas',
    // Bookings: the residents' facility records apart from the settings' simple list, so that
    // neither view's records end up in the other's save; and the administrator's editor.
    instalacionesReservas: [],
    selectedInstalacionReserva: null,
    instalacionesAdmin: [],
    selectedInstalacionAdmin: null,
    horariosEditDia: [],
  };
}

export const estadoApp = {
  token: localStorage.getItem(CLAVE_TOKEN),
  usuario: restaurarUsuario(),
  ...camposIniciales(),
};

// Back to the store a fresh page has: the signed-out user's records and choices go, including
// the fields that features add while signed in.
export function reiniciarEstado() {
  const base = camposIniciales();
  for (const clave of Object.keys(estadoApp)) delete estadoApp[clave];
  Object.assign(estadoApp, { token: null, usuario: null }, base);
}

// What a switch of community keeps: the sign-in, the view on show, and the operator's back
// office, whose lists and choices span every community.
const FUERA_DE_LA_COMUNIDAD = new Set([
  'token', 'usuario', 'activeTab', 'masterComunidades', 'masterFacturas', 'masterEmisiones', 'masterSubtab',
  'filtroEstadoMaster', 'filtroFacturasMaster', 'comunidadEmisionPrevia',
]);

// Back to a fresh store for everything of the community left, including the fields features add.
export function reiniciarEstadoDeComunidad() {
  const base = camposIniciales();
  for (const clave of Object.keys(estadoApp)) {
    if (!FUERA_DE_LA_COMUNIDAD.has(clave)) delete estadoApp[clave];
  }
  for (const [clave, valor] of Object.entries(base)) {
    if (!FUERA_DE_LA_COMUNIDAD.has(clave)) estadoApp[clave] = valor;
  }
}

// Each sign-in, sign-out or change of community opens a new session. Calls keep the session
// they were made in (api.js drops their replies once it is over); the signal aborts them.
let sesion = { numero: 0, control: new AbortController() };

export function sesionActual() {
  return { numero: sesion.numero, senal: sesion.control.signal };
}

export function esSesionActual(marca) {
  return marca.numero === sesion.numero;
}

// Ends the current session for every call in flight; the caller then sets the new token.
export function abrirNuevaSesion() {
  sesion.control.abort();
  sesion = { numero: sesion.numero + 1, control: new AbortController() };
}

export function guardarSesion(token, usuario) {
  abrirNuevaSesion();
  estadoApp.token = token;
  estadoApp.usuario = usuario;
  localStorage.setItem(CLAVE_TOKEN, token);
  guardarUsuario();
}

export function guardarUsuario() {
  localStorage.setItem(CLAVE_USUARIO, JSON.stringify(estadoApp.usuario));
}

export function borrarSesion() {
  abrirNuevaSesion();
  localStorage.removeItem(CLAVE_TOKEN);
  localStorage.removeItem(CLAVE_USUARIO);
  estadoApp.token = null;
  estadoApp.usuario = null;
}
