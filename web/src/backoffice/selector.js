// The operator's community switcher: the header selector and the switch itself, which swaps the
// sign-in's token for one bound to the chosen community and reloads what the page shows.
import { estadoApp, guardarSesion } from '../core/store.js';
import { escribirComunidadEnCabecera } from '../core/header.js';
import { llamarApi, mensajeDe, trasLosCambiosEnCamino } from '../core/api.js';
import { esOperador } from '../core/roles.js';
import { switchTab } from '../core/router.js';
import { dejarLaComunidad } from '../core/limpieza.js';
import { trasCambiarDeComunidad } from '../core/ganchos.js';
import { sinEnvioDoble } from '../core/envio.js';
import { marcaDeSesion } from '../core/encurso.js';
import { renderComunidadesMaster, renderSelectorMaster } from './rejilla.js';
import { loadMasterComunidades } from './carga.js';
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
  escribirComunidadEnCabecera(comunidad?.nombre, comunidad?.cif);
}

// The back office spans every community, and a change sent before the switch (a mass issue) may
// still be under way: once the back end has answered it, the back office is read again.
async function recargarOficina() {
  const vigente = marcaDeSesion();
  await trasLosCambiosEnCamino();
  if (vigente()) await loadMasterComunidades();
}

// The operator's choices, in order: only the last one's switch is applied.
let ultimaEleccion = 0;

export async function cambiarComunidadMaster(id) {
  if (id === '' || id === null || id === undefined) return;
  const n = parseInt(id, 10);
  if (Number.isNaN(n)) return;
  const eleccion = ++ultimaEleccion;
  if (estadoApp.usuario?.comunidad_id === n && estadoApp.activeTab !== PESTANA_MASTER) return;
  try {
    const respuesta = await llamarApi(`/master/switch/${n}`, { metodo: 'POST', tipoJson: true });
    const datos = await respuesta.json();
    // A later choice was made meanwhile: its answer is the one that counts.
    if (eleccion !== ultimaEleccion) return;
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
    if (estadoApp.activeTab === PESTANA_MASTER) {
      // The cards mark the new community at once; the figures follow from the back end.
      renderComunidadesMaster();
      await recargarOficina();
    } else {
      switchTab(estadoApp.activeTab);
    }
  } catch (error) {
    if (eleccion !== ultimaEleccion) return;
    console.error('Error al cambiar comunidad:', error);
    alert('Error de conexión al cambiar de comunidad');
    volverAlSelectorActual();
  }
}

export const limpiezasDeLaSesion = [() => {
  const select = $('select-comunidad-activa');
  if (select) select.innerHTML = HTML_CARGANDO;
}];

export const manejadores = { cargarComunidadesSelectorMaster, cambiarComunidadMaster: sinEnvioDoble(cambiarComunidadMaster, { eleccion: true }) };
