// The page's two screens: the sign-in overlay and the application shell.
export function mostrarLogin() {
  document.getElementById('login-screen').classList.remove('hidden');
  document.getElementById('app-content').classList.add('hidden');
}

export function mostrarApp() {
  document.getElementById('login-screen').classList.add('hidden');
  document.getElementById('app-content').classList.remove('hidden');
}

// Drops the query and fragment from the address bar, keeping the path.
export function limpiarDireccion() {
  history.replaceState(null, document.title, window.location.pathname);
}
