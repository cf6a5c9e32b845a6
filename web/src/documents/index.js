// The document archive: the category bar and the cards, upload with progress, download under
// the file's own name, and deletion by the board.
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe, TEXTO_SIN_CONEXION } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { abrirModal, cerrarModal } from '../core/dialogs.js';
import { esJunta } from '../core/roles.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { trasUnRato } from '../core/encurso.js';
import { mientrasEnvia } from '../core/progreso.js';
import { borrarTrasConfirmar } from '../shared/cambios.js';
import { descargarRespuesta } from '../core/descarga.js';
import { htmlFiltros, filtrarDocumentos, htmlListado } from './vista.js';
import { subirConProgreso, nombreEnFormulario } from './subida.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';
import { pintarPorTandas } from '../core/tandas.js';

const RETARDO_CIERRE = 300;
const ANCHO_MOVIL = 768;

// The bar scrolls to its end and back on a narrow screen, so the user sees that it scrolls.
function pistaDeDesplazamiento() {
  trasUnRato(() => {
    const barra = $('filtros-documentos');
    if (!barra || window.innerWidth >= ANCHO_MOVIL) return;
    barra.scrollLeft = barra.scrollWidth;
    trasUnRato(() => barra.scrollTo({ left: 0, behavior: 'smooth' }), 350);
  }, 100);
}

export function renderizarDocumentos() {
  const contenedor = $('contenedor-documentos');
  const filtros = $('filtros-documentos');
  if (!contenedor || !filtros) return;
  const lista = Array.isArray(estadoApp.documentos) ? estadoApp.documentos : [];
  filtros.innerHTML = htmlFiltros(lista, estadoApp.filtroDocumentos);
  const opciones = { junta: esJunta(estadoApp.usuario) };
  pintarPorTandas(contenedor, filtrarDocumentos(lista, estadoApp.filtroDocumentos), (parte) => htmlListado(parte, opciones));
}

export async function cargarDocumentos(pista = false) {
  const dibujados = await cargarEnVista('contenedor-documentos', {
    leer: () => llamarApi('/documentos'),
    rechazo: (status) => `Error al cargar documentos (${status})`,
    pintar: (datos) => {
      estadoApp.documentos = Array.isArray(datos) ? datos : [];
      renderizarDocumentos();
    },
  });
  if (dibujados && pista) pistaDeDesplazamiento();
}

function cambiarFiltroDocs(clave) {
  estadoApp.filtroDocumentos = clave;
  renderizarDocumentos();
}

// ---- upload ----

function mostrarProgreso(porcentaje) {
  const caja = $('documento-progreso');
  if (!caja) return;
  caja.classList.toggle('hidden', porcentaje === null);
  const valor = porcentaje ?? 0;
  caja.setAttribute('aria-valuenow', String(valor));
  $('documento-progreso-barra').style.width = `${valor}%`;
  $('documento-progreso-texto').textContent = `${valor} %`;
}

function abrirModalDocumento() {
  $('form-documento')?.reset();
  mostrarProgreso(null);
  abrirModal('modal-documento');
}

function cerrarModalDocumento() {
  cerrarModal('modal-documento', RETARDO_CIERRE);
}

async function subirDocumento(evento) {
  evento.preventDefault();
  const archivo = $('input-doc-archivo').files?.[0];
  if (!archivo) {
    mostrarMensaje('Selecciona un archivo', 'error');
    return;
  }
  const formulario = new FormData();
  formulario.append('titulo', $('input-doc-titulo').value);
  formulario.append('categoria', $('select-doc-cat').value);
  formulario.append('archivo', archivo, nombreEnFormulario(archivo.name));
  mostrarProgreso(0);
  await mientrasEnvia($('btn-submit-documento'), '<i class="fa-solid fa-circle-notch fa-spin"></i> Subiendo...', async () => {
    try {
      const respuesta = await subirConProgreso('/documentos', formulario, mostrarProgreso);
      if (respuesta.ok) {
        mostrarMensaje('Documento subido correctamente');
        siSigueIgual(evento, cerrarModalDocumento)();
        cargarDocumentos();
        return;
      }
      mostrarMensaje(mensajeDe(JSON.parse(respuesta.texto), 'Error al subir documento'), 'error');
    } catch (error) {
      console.error('Error al subir documento:', error);
      mostrarMensaje(TEXTO_SIN_CONEXION, 'error');
    } finally {
      mostrarProgreso(null);
    }
  });
}

// ---- download and deletion ----

async function descargarArchivo(id) {
  const documento = (estadoApp.documentos || []).find((d) => String(d.id) === String(id));
  try {
    if (!documento) throw new Error('Documento no encontrado en la lista');
    const respuesta = await llamarApi(`/documentos/${documento.id}/archivo`);
    await descargarRespuesta(respuesta, documento.nombre_original || documento.titulo || 'documento');
  } catch (error) {
    console.error('Error descargando:', error);
    mostrarMensaje('No se pudo descargar el archivo', 'error');
  }
}

function eliminarDocumento(id) {
  return borrarTrasConfirmar('¿Eliminar este documento de la comunidad permanentemente?', `/documentos/${id}`, {
    exito: 'Documento eliminado', rechazo: 'Error al eliminar documento', registro: 'Error al eliminar:', luego: () => { cargarDocumentos(); },
  });
}

function limpiarAlSalir() {
  $('modal-documento')?.classList.add('hidden');
  $('modal-documento-content')?.classList.add('scale-95');
  $('form-documento')?.reset();
  mostrarProgreso(null);
}

export const manejadores = {
  cargarDocumentos, renderizarDocumentos, cambiarFiltroDocs, abrirModalDocumento, cerrarModalDocumento,
  descargarArchivo, ...sinEnviosDobles({ eliminarDocumento }),
};

$('form-documento')?.addEventListener('submit', sinEnvioDoble(subirDocumento));

export const limpiezasDeLaComunidad = [limpiarAlSalir];
