// The header's user block, the profile's copy of the user's data, and every role-based
// visibility rule of the shell, rendered from the store's `usuario`.
import { estadoApp } from './store.js';
import { urlArchivo } from './api.js';
import { esGestor, esOperador } from './roles.js';
import { alMostrarSelectorDeOperador } from './ganchos.js';
import { crearImagen } from './dom.js';

export function calcularIniciales(nombre) {
  return String(nombre || '')
    .split(' ')
    .map((pieza) => pieza.charAt(0))
    .join('')
    .toUpperCase()
    .slice(0, 2);
}

// "Presidente (3º B)"; an account without a floor (the operator's) reads just "Superadmin".
export function etiquetaRol(usuario) {
  const rol = String(usuario.rol || '');
  const etiqueta = rol.charAt(0).toUpperCase() + rol.slice(1);
  return usuario.piso ? `${etiqueta} (${usuario.piso})` : etiqueta;
}

function pintarAvatar(contenedor, usuario, { idIniciales, claseFondo }) {
  const url = urlArchivo(usuario.avatar_url);
  contenedor.replaceChildren();
  if (url) {
    contenedor.append(crearImagen(url, 'Avatar', 'w-full h-full object-cover rounded-full'));
    contenedor.classList.remove(claseFondo);
  } else {
    const span = document.createElement('span');
    span.id = idIniciales;
    span.textContent = calcularIniciales(usuario.nombre);
    contenedor.append(span);
    contenedor.classList.add(claseFondo);
  }
}

function ponerTexto(id, texto) {
  const el = document.getElementById(id);
  if (el) el.textContent = texto ?? '';
}

function ponerValor(id, valor) {
  const el = document.getElementById(id);
  if (el) el.value = valor ?? '';
}

// The community the header names, and its CIF line. A long name is cut to the header's width:
// the whole of it shows on hover.
export function escribirComunidadEnCabecera(nombre, cif) {
  const el = document.getElementById('header-community-name');
  if (el && nombre) {
    el.textContent = nombre;
    el.title = nombre;
  }
  ponerTexto('header-community-cif', cif ? `CIF: ${cif}` : '');
}

function pintarPerfil(u) {
  if (!document.getElementById('perfil-nombre')) return;
  ponerTexto('perfil-nombre', u.nombre);
  ponerTexto('perfil-email', u.email);
  ponerTexto('perfil-vivienda', `${u.rol} • ${u.bloque ? `${u.bloque} - ` : ''}${u.piso ?? ''}`);
  ponerValor('perfil-input-contacto', u.nombre_contacto);
  ponerValor('perfil-input-email', u.email);
  ponerValor('perfil-input-telefono', u.telefono);
  const whatsapp = document.getElementById('conf-notif-whatsapp-perfil');
  if (whatsapp && !u.telefono) whatsapp.checked = false;
  const email = document.getElementById('conf-notif-email-perfil');
  if (email && !u.email) email.checked = false;
  const vista = document.getElementById('perfil-avatar-preview');
  if (vista) pintarAvatar(vista, u, { idIniciales: 'perfil-initials', claseFondo: 'bg-brand-50' });
}

// The class "hidden" does the work; the attribute as well, so a display class written beside
// it in the markup (say "inline-flex") cannot show a gated element to the wrong role.
function mostrarSi(id, visible, claseVisible) {
  const el = document.getElementById(id);
  if (!el) return;
  el.classList.toggle('hidden', !visible);
  el.hidden = !visible;
  if (claseVisible) el.classList.toggle(claseVisible, visible);
}

function aplicarVisibilidadPorRol(u) {
  const gestor = esGestor(u);
  const operador = esOperador(u);
  for (const id of ['btn-nueva-votacion', 'btn-nuevo-aviso', 'btn-nuevo-aviso-dashboard', 'btn-subir-documento', 'sidebar-admin-section']) {
    mostrarSi(id, gestor);
  }
  mostrarSi('sidebar-master-section', operador);
  mostrarSi('badge-superadmin', operador, 'inline-flex');
  mostrarSi('container-selector-master', operador, 'flex');
  if (operador && document.getElementById('container-selector-master')) alMostrarSelectorDeOperador.avisar();
}

export function actualizarInterfazUsuario() {
  const u = estadoApp.usuario;
  if (!u) return;
  ponerTexto('user-name', u.nombre);
  ponerTexto('user-role', etiquetaRol(u));
  pintarAvatar(document.getElementById('user-avatar-container'), u, { idIniciales: 'user-initials', claseFondo: 'bg-brand-100' });
  pintarPerfil(u);
  aplicarVisibilidadPorRol(u);
}

// The header as a fresh page shows it, so nothing of a signed-out user stays on screen.
export function limpiarCabecera() {
  ponerTexto('user-name', 'Usuario');
  ponerTexto('user-role', 'Vecino');
  const avatar = document.getElementById('user-avatar-container');
  if (avatar) {
    avatar.replaceChildren();
    const span = document.createElement('span');
    span.id = 'user-initials';
    avatar.append(span);
    avatar.classList.add('bg-brand-100');
  }
  ponerTexto('header-community-name', 'Tavelo');
  document.getElementById('header-community-name')?.removeAttribute('title');
  ponerTexto('header-community-cif', 'Gestión de Comunidades');
  mostrarSi('sidebar-master-section', false);
  mostrarSi('badge-superadmin', false, 'inline-flex');
  mostrarSi('container-selector-master', false, 'flex');
}
