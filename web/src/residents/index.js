// Residents directory: the list with its search, the inline editor, the add dialog, a new
// registration code, revocation, and the CSV template and import. The invitation letter is in
// carta.js.
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION_SUBIDA as TEXTO_SIN_SERVIDOR } from '../core/api.js';
import { ajustes } from '../core/config.js';
import { mostrarMensaje } from '../core/toast.js';
import { mostrarConfirmacion, mostrarModal, ocultarModal } from '../core/dialogs.js';
import { sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { mientrasEnvia } from '../core/progreso.js';
import { trasUnRato } from '../core/encurso.js';
import { enviarCambio } from '../shared/cambios.js';
import { guardarArchivo } from '../core/descarga.js';
import {
  filtrarListaVecinos, textosDeBusqueda, htmlEntradaVecino, HTML_SIN_VECINOS, HTML_CARGANDO_VECINOS, plantillaVecinos, TIPO_PLANTILLA,
} from './vista.js';
import { generarInvitacionPDF, limpiarCarta, manejadores as deLaCarta } from './carta.js';
import { $ } from '../core/dom.js';
import { pintarPorTandas, detenerTandas } from '../core/tandas.js';
import { unaVezPorFotograma } from '../core/fotograma.js';
import { cargarEnVista } from '../core/carga.js';
import { contar } from '../core/format.js';

const RETARDO_CARTA = 400;

function opcionesVista() {
  return {
    editandoId: estadoApp.editandoVecinoId,
    esMancomunidad: estadoApp.es_mancomunidad === true,
    dominio: ajustes.dominioSinEmail,
  };
}

// The directory as drawn. Each resident's entry is built once and kept while its record and the
// view's options stay the same (the open editor is built afresh from the record at every redraw),
// and the list's search texts are prepared once: a keystroke filters plain strings and moves
// entries that already exist (a screenful at most, the rest in batches as the list is scrolled),
// and a burst of keys costs one redraw.
const directorio = { lista: null, textos: [], entradas: new Map(), opciones: '' };

function prepararDirectorio(lista, opciones) {
  const claveOpciones = `${opciones.esMancomunidad}|${opciones.dominio}`;
  if (directorio.lista !== lista || directorio.opciones !== claveOpciones) {
    directorio.lista = lista;
    directorio.textos = textosDeBusqueda(lista);
    directorio.entradas.clear();
    directorio.opciones = claveOpciones;
  }
}

// The elements of `parte`, building in one pass those that are missing or out of date.
function entradasDe(parte, opciones) {
  const vigente = (v) => {
    const e = directorio.entradas.get(v.id);
    return e && e.vecino === v && !e.abierto && v.id !== opciones.editandoId;
  };
  const faltan = parte.filter((v) => !vigente(v));
  if (faltan.length) {
    const plantilla = document.createElement('template');
    plantilla.innerHTML = faltan.map((v) => htmlEntradaVecino(v, opciones)).join('');
    const nodos = [...plantilla.content.children];
    faltan.forEach((v, i) => directorio.entradas.set(v.id, { vecino: v, abierto: v.id === opciones.editandoId, nodo: nodos[i] }));
  }
  return parte.map((v) => directorio.entradas.get(v.id).nodo);
}

function pintarDirectorio(texto) {
  const contenedor = $('vecinos-lista-container');
  if (!contenedor) return;
  const lista = Array.isArray(estadoApp.vecinos) ? estadoApp.vecinos : [];
  const opciones = opcionesVista();
  prepararDirectorio(lista, opciones);
  const visibles = filtrarListaVecinos(lista, texto, directorio.textos);
  if (!visibles.length) {
    detenerTandas(contenedor);
    contenedor.innerHTML = HTML_SIN_VECINOS;
    return;
  }
  pintarPorTandas(contenedor, visibles, (parte) => entradasDe(parte, opciones));
}

// A reload draws the whole list; the search box's text applies again at the next key or toggle.
export function renderVecinos() {
  pintarDirectorio('');
}

export function cargarVecinos() {
  return cargarEnVista('vecinos-lista-container', {
    leer: () => llamarApi('/vecinos'),
    cargando: HTML_CARGANDO_VECINOS,
    pintar: (datos) => {
      estadoApp.vecinos = Array.isArray(datos) ? datos : [];
      renderVecinos();
    },
  });
}

const textoBusqueda = () => $('input-buscar-vecinos')?.value ?? '';

// Keys typed within one frame are drawn once, with the box's last text.
const filtrarVecinos = unaVezPorFotograma(() => pintarDirectorio(textoBusqueda()));

// A click that reached the row from one of its controls is theirs; the chevron and the editor's
// "Cancelar" call this themselves and do toggle.
function vieneDeUnControl(evento) {
  const control = evento?.target?.closest?.('button, a, input, select, textarea');
  return Boolean(control) && control !== evento.currentTarget;
}

function toggleEditarVecino(id, evento) {
  if (vieneDeUnControl(evento)) return;
  estadoApp.editandoVecinoId = estadoApp.editandoVecinoId === id ? null : id;
  pintarDirectorio(textoBusqueda());
}

// Every change reads the reply as JSON before its status; a reply that is not JSON counts as a
// failure to reach the server.
async function cambiarVecino(ruta, opciones) {
  const respuesta = await llamarApi(ruta, opciones);
  const datos = await respuesta.json();
  return { ok: respuesta.ok, datos };
}

const valorDe = (id) => ($(id)?.value ?? '').trim();
const abrirCartaLuego = (usuario) => trasUnRato(() => generarInvitacionPDF(usuario.id, usuario), RETARDO_CARTA);

// The editor's fields; the block only when its field is there (several blocks).
function camposEditor(id) {
  const bloque = $(`edit-vecino-bloque-${id}`);
  return {
    nombre: valorDe(`edit-vecino-nombre-${id}`),
    nombre_contacto: valorDe(`edit-vecino-contacto-${id}`),
    email: valorDe(`edit-vecino-email-${id}`),
    telefono: valorDe(`edit-vecino-telefono-${id}`),
    bloque: bloque ? bloque.value.trim() || null : null,
    piso: valorDe(`edit-vecino-piso-${id}`),
    rol: $(`edit-vecino-rol-${id}`)?.value ?? 'vecino',
  };
}

// The save and a new code share one course: the PUT, a toast, the editor closed, the list read
// again, then the letter when the reply carries a code and the caller wants it.
async function enviarEdicion(id, cuerpo, { exito, rechazo, consola, conCarta }) {
  try {
    const { ok, datos } = await cambiarVecino(`/vecinos/${id}`, { metodo: 'PUT', json: cuerpo });
    if (!ok) {
      mostrarMensaje(mensajeDe(datos, rechazo), 'error');
      return;
    }
    mostrarMensaje(exito);
    estadoApp.editandoVecinoId = null;
    await cargarVecinos();
    if (conCarta && datos?.usuario?.registro_token) abrirCartaLuego(datos.usuario);
  } catch (error) {
    console.error(consola, error);
    mostrarMensaje(TEXTO_SIN_SERVIDOR, 'error');
  }
}

async function guardarEdicionVecino(id, evento) {
  const campos = camposEditor(id);
  if (!campos.nombre || !campos.piso) {
    mostrarMensaje('El nombre y el piso son obligatorios', 'error');
    return;
  }
  const boton = evento?.currentTarget instanceof HTMLElement ? evento.currentTarget : null;
  await mientrasEnvia(boton, '<i class="fa-solid fa-circle-notch fa-spin"></i> Guardando...', () => enviarEdicion(id, campos, {
    exito: 'Vecino actualizado correctamente', rechazo: 'Error al actualizar vecino',
    consola: 'Error al actualizar vecino:', conCarta: campos.email === '',
  }));
}

async function resetearVecinoQR(id) {
  if (!await mostrarConfirmacion('¿Generar nuevo código QR?', 'Se creará un nuevo código de registro para este vecino sin borrar sus datos.')) return;
  const { nombre, nombre_contacto: contacto, piso, rol, bloque } = camposEditor(id);
  await enviarEdicion(id, { nombre, nombre_contacto: contacto, piso, rol, bloque, email: '', resetear_qr: true }, {
    exito: 'Token QR generado con éxito', rechazo: 'Error al reiniciar QR', consola: 'Error al reiniciar QR:', conCarta: true,
  });
}

function eliminarVecino(id) {
  return enviarCambio(`/vecinos/${id}`, { metodo: 'DELETE' }, {
    pregunta: () => mostrarConfirmacion('¿Revocar acceso y eliminar?', '¿Estás seguro de que deseas revocar el acceso de este vecino de forma permanente?'),
    exito: 'Acceso revocado y vecino eliminado con éxito.',
    rechazo: async (respuesta) => mostrarMensaje(mensajeDe(await respuesta.json(), 'Error al revocar acceso'), 'error'),
    registro: 'Error al revocar acceso:',
    sinConexion: 'Error de conexión al servidor',
    luego: () => { cargarVecinos(); },
  });
}

// ---- add dialog ----

function abrirModalVecino() {
  const form = $('form-vecino');
  if (!$('modal-vecino') || !form) return;
  form.reset();
  $('input-vecino-id').value = '';
  $('modal-vecino-titulo-text').textContent = 'Añadir Nuevo Vecino';
  $('container-vecino-bloque')?.classList.toggle('hidden', estadoApp.es_mancomunidad !== true);
  mostrarModal('modal-vecino');
}

function cerrarModalVecino() {
  ocultarModal('modal-vecino');
}

async function handleCrearVecino(evento) {
  evento.preventDefault();
  const valor = (id) => $(id)?.value ?? '';
  const cuerpo = {
    nombre: valor('input-vecino-nombre'),
    nombre_contacto: valor('input-vecino-contacto'),
    email: valor('input-vecino-email'),
    telefono: valor('input-vecino-telefono'),
    bloque: valor('input-vecino-bloque'),
    piso: valor('input-vecino-piso'),
    rol: valor('select-vecino-rol'),
  };
  try {
    const { ok, datos } = await cambiarVecino('/vecinos', { metodo: 'POST', json: cuerpo });
    if (!ok) {
      mostrarMensaje(mensajeDe(datos, 'Error al guardar el vecino'), 'error');
      return;
    }
    mostrarMensaje(mensajeDe(datos, 'Vecino creado correctamente'));
    siSigueIgual(evento, cerrarModalVecino)();
    cargarVecinos();
    if (cuerpo.email === '' && datos?.usuario?.registro_token) abrirCartaLuego(datos.usuario);
  } catch (error) {
    console.error('Error al crear vecino:', error);
    mostrarMensaje(TEXTO_SIN_SERVIDOR, 'error');
  }
}

// ---- CSV template and import ----

function descargarPlantillaVecinos() {
  const { nombre, texto } = plantillaVecinos(estadoApp.es_mancomunidad === true);
  guardarArchivo(new Blob([texto], { type: TIPO_PLANTILLA }), nombre);
}

async function importarVecinos(input) {
  const archivo = input?.files?.[0];
  if (!archivo) return;
  mostrarMensaje('Subiendo y procesando archivo CSV...');
  const formulario = new FormData();
  formulario.append('archivo', archivo);
  try {
    const { ok, datos } = await cambiarVecino('/vecinos/importar', { metodo: 'POST', formulario });
    if (!ok) {
      mostrarMensaje(mensajeDe(datos, 'Error al importar'), 'error');
      return;
    }
    if (!datos?.estadisticas) throw new Error('respuesta sin estadísticas');
    mostrarMensaje(`Importación finalizada: ${contar(datos.estadisticas.insertados, 'insertado', 'insertados')}`);
    // Rows left out are named in the reply; the board finds them in the console.
    if (Array.isArray(datos.omitidos) && datos.omitidos.length) console.warn('Filas omitidas en la importación:', datos.omitidos);
    cargarVecinos();
    input.value = '';
  } catch (error) {
    console.error('Error al importar:', error);
    mostrarMensaje('Error de conexión al importar', 'error');
  }
}

// Nothing of a signed-out user stays: dialogs closed, the letter blanked, the list back to loading.
function limpiarAlSalir() {
  ocultarModal('modal-vecino');
  $('form-vecino')?.reset();
  directorio.lista = null;
  directorio.entradas.clear();
  const contenedor = $('vecinos-lista-container');
  detenerTandas(contenedor);
  if (contenedor) contenedor.innerHTML = HTML_CARGANDO_VECINOS;
  const busqueda = $('input-buscar-vecinos');
  if (busqueda) busqueda.value = '';
  const importar = $('input-importar-vecinos');
  if (importar) importar.value = '';
  limpiarCarta();
}

export const manejadores = {
  filtrarVecinos,
  toggleEditarVecino,
  abrirModalVecino,
  cerrarModalVecino,
  ...sinEnviosDobles({ guardarEdicionVecino, resetearVecinoQR, eliminarVecino, handleCrearVecino }),
  descargarPlantillaVecinos,
  importarVecinos,
  ...deLaCarta,
};

export const limpiezasDeLaComunidad = [limpiarAlSalir];
