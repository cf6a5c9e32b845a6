// The operator's community switcher: the header selector and the switch itself, which swaps the
// sign-in's token for one bound to the chosen community and reloads what the page shows.
import { estadoApp, guardarSesion } from '../core/store.js';
import { llamarApi, mensajeDe } from '../core/api.js';
import { esOperador } from '../core/roles.js';
import { switchTab } from '../core/router.js';
import { dejarLaComunidad } from '../core/limpieza.js';
import { trasCambiarDeComunidad } from '../core/ganchos.js';
import { renderComunidadesMaster, renderSelectorMaster } from './rejilla.js';
import { $ } from '../core/dom.js';

const PESTANA_MASTER = 'master-comunidades';
const HTML_CARGANDO = '<option value="">Cargando comunidades...</option>';

export async function cargarComunidadesSelectorMaster() {
  if (!esOperador(estadoApp.usuario)) return;
  try {
    const respuesta = await llamarApi('/master/comunidades');
    if (!respuesta.ok) return;
    const lista = await respuesta.json();
    estadoApp.masterComunidades = Array.isArray(lista) ? lista : [];
    renderSelectorMaster(estadoApp.masterComunidades);
  } catch (error) {
    console.error('Error cargando selector master:', error);
  }
}

// After a refused or failed switch the selector goes back to the community the sign-in still
// works on, so it never shows a community the views are not showing.
function volverAlSelectorActual() {
  const select = $('select-comunidad-activa');
  const actual = estadoApp.usuario?.comunidad_id;
  if (select && actual !== undefined && actual !== null) select.value = String(actual);
}

function escribirCabecera(comunidad) {
  const nombre = $('header-community-name');
  if (nombre) nombre.textContent = comunidad?.nombre ?? '';
  const cif = $('header-community-cif');
  if (cif) cif.textContent = comunidad?.cif ? `CIF: ${comunidad.cif}` : '';
}

export async function cambiarComunidadMaster(id) {
  if (id === '' || id === null || id === undefined) return;
  const n = parseInt(id, 10);
  if (Number.isNaN(n)) return;
  if (estadoApp.usuario?.comunidad_id === n && estadoApp.activeTab !== PESTANA_MASTER) return;
  try {
    const respuesta = await llamarApi(`/master/switch/${n}`, { metodo: 'POST', tipoJson: true });
    const datos = await respuesta.json();
    if (!respuesta.ok) {
      alert(mensajeDe(datos, 'Error al conmutar de comunidad'));
      volverAlSelectorActual();
      return;
    }
    // A new session: replies still on their way for the old community are dropped. Then the
    // page forgets that community as a sign-out does (store, panels, counters, dialogs).
    const usuario = estadoApp.usuario ? { ...estadoApp.usuario, comunidad_id: datos.comunidad?.id } : estadoApp.usuario;
    guardarSesion(datos.token, usuario);
    dejarLaComunidad();
    escribirCabecera(datos.comunidad);
    const select = $('select-comunidad-activa');
    if (select) select.value = String(n);
    // The new community's settings, wall and counters (wired by the composition root).
    await trasCambiarDeComunidad.avisar();
    if (estadoApp.activeTab === PESTANA_MASTER) renderComunidadesMaster();
    else switchTab(estadoApp.activeTab);
  } catch (error) {
    console.error('Error al cambiar comunidad:', error);
    alert('Error de conexión al cambiar de comunidad');
    volverAlSelectorActual();
  }
}

export const limpiezasDeLaSesion = [() => {
  const select = $('select-comunidad-activa');
  if (select) select.innerHTML = HTML_CARGANDO;
}];

export const manejadores = { cargarComunidadesSelectorMaster, cambiarComunidadMaster };
