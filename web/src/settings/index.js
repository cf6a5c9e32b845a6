// Community settings and the home wall. Filled in by the settings feature; the core calls
// these after a sign-in, at start-up with a stored session, and from the router.

// Home wall loader ("dashboard" view).
export async function cargarDashboard() {}

// Settings loader ("configuracion" view, and after every sign-in).
export async function cargarConfiguracion() {}

export async function guardarConfiguracion(auto = false) {} // eslint-disable-line no-unused-vars

export function switchConfigTab(panel) {} // eslint-disable-line no-unused-vars

export function actualizarSaldoMuro(saldo, fecha) {} // eslint-disable-line no-unused-vars
