// Start-up routing: an invitation or reset link, a stored session checked with the back end,
// or the login screen.
import { llamarApi } from './api.js';
import { estadoApp, borrarSesion, guardarUsuario } from './store.js';
import { mostrarApp, mostrarLogin } from './screens.js';
import { actualizarInterfazUsuario } from './header.js';
import { cargarInvitacion, mostrarFormularioRestablecer, cargarPerfilUsuario, fusionarUsuario } from './session.js';
import { alArrancarConSesion } from './ganchos.js';
import { guardarMarcado } from './limpieza.js';

// A refusal ends the stored session; no answer (or an unreadable one) keeps it.
export async function validarSesion() {
  try {
    const respuesta = await llamarApi('/auth/me');
    if (!respuesta.ok) return false;
    const datos = await respuesta.json();
    if (datos && datos.usuario) {
      estadoApp.usuario = fusionarUsuario(estadoApp.usuario, datos.usuario);
      guardarUsuario();
    }
    return true;
  } catch {
    return true;
  }
}

export async function iniciarAplicacion() {
  // What a sign-out and a switch bring the views back to, before any record is drawn.
  guardarMarcado();
  const parametros = new URLSearchParams(window.location.search);
  const invitacion = parametros.get('invite');
  const restablecer = parametros.get('reset');
  if (invitacion || restablecer) {
    borrarSesion();
    mostrarLogin();
    if (invitacion) cargarInvitacion(invitacion);
    else mostrarFormularioRestablecer(restablecer);
    return;
  }
  if (!estadoApp.token || !estadoApp.usuario) {
    mostrarLogin();
    return;
  }
  if (!(await validarSesion())) {
    borrarSesion();
    mostrarLogin();
    return;
  }
  mostrarApp();
  actualizarInterfazUsuario();
  cargarPerfilUsuario();
  // The views' loads and the return from the card checkout, wired by the composition root.
  alArrancarConSesion.avisar(parametros);
}
