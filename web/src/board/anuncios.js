// The neighbours' board: classified ads by category, publishing with an optional photo,
// reporting other people's ads, renewing and deleting one's own (the board deletes any).
import { estadoApp } from '../core/store.js';
import { llamarApi } from '../core/api.js';
import { urlBaseArchivos } from '../core/config.js';
import { abrirModal, cerrarModal } from '../core/dialogs.js';
import { esJunta } from '../core/roles.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { trasUnRato } from '../core/encurso.js';
import { htmlAnuncios, consultaCategoria, claseBotonCategoria } from './vista-anuncios.js';
import { avisarRechazo, enviarCambio } from '../shared/cambios.js';
import { $ } from '../core/dom.js';
import { cargarEnVista } from '../core/carga.js';
import { pintarPorTandas } from '../core/tandas.js';

const RETARDO_CIERRE = 200;
const ANCHO_ESTRECHO = 768;

// The selected category lasts for the page's life (across views), not in the store.
let categoriaAnuncios = 'todas';

function renderAnuncios(lista) {
  const contenedor = $('anuncios-container');
  if (!contenedor) return;
  const usuario = estadoApp.usuario;
  const permisos = { junta: esJunta(usuario), usuarioId: usuario?.id };
  pintarPorTandas(contenedor, lista, (parte) => htmlAnuncios(parte, permisos, urlBaseArchivos));
}

// On a narrow window the bar runs to its end and back once, so the user sees that it scrolls.
function pistaDesplazamiento() {
  trasUnRato(() => {
    const barra = $('filtros-anuncios');
    if (!barra || window.innerWidth >= ANCHO_ESTRECHO) return;
    barra.scrollLeft = barra.scrollWidth;
    trasUnRato(() => barra.scrollTo({ left: 0, behavior: 'smooth' }), 350);
  }, 100);
}

export async function cargarAnuncios(conPista = false) {
  const dibujados = await cargarEnVista('anuncios-container', {
    leer: () => llamarApi('/anuncios', { consulta: consultaCategoria(categoriaAnuncios) }),
    rechazo: 'Error al cargar anuncios',
    pintar: (datos) => {
      if (!Array.isArray(datos)) throw new TypeError('La respuesta no es una lista de anuncios');
      renderAnuncios(datos);
    },
  });
  if (dibujados && conPista) pistaDesplazamiento();
}

function marcarCategoria(clave) {
  document.querySelectorAll('.tab-anuncios-btn').forEach((b) => { b.className = claseBotonCategoria(false); });
  const boton = $(`btn-cat-${clave}`);
  if (boton) boton.className = claseBotonCategoria(true);
}

function filterAnuncios(clave) {
  categoriaAnuncios = clave;
  marcarCategoria(clave);
  cargarAnuncios();
}

// Publishing, reporting, renewing and deleting share one course: a success toast, then the
// dialog closes and/or the grid is read again; a refusal is told with the back end's words.
function cambiarAnuncios(ruta, opciones, { exito, rechazo, cerrar, recargar = true, pregunta }) {
  return enviarCambio(ruta, opciones, {
    pregunta,
    exito,
    rechazo: (respuesta) => avisarRechazo(respuesta, rechazo),
    registro: 'Error en anuncios:',
    luego: () => {
      cerrar?.();
      if (recargar) cargarAnuncios();
    },
  });
}

// ---- publish ----

function abrirModalAnuncio() {
  $('form-anuncio')?.reset();
  abrirModal('modal-anuncio');
}

function cerrarModalAnuncio() {
  cerrarModal('modal-anuncio', RETARDO_CIERRE);
}

function publicarAnuncio(evento) {
  evento.preventDefault();
  const formulario = new FormData();
  formulario.append('titulo', $('input-anuncio-titulo').value);
  formulario.append('categoria', $('select-anuncio-categoria').value);
  formulario.append('descripcion', $('input-anuncio-desc').value);
  formulario.append('datos_contacto', $('input-anuncio-contacto').value);
  const foto = $('input-anuncio-foto').files?.[0];
  if (foto) formulario.append('imagen', foto);
  return cambiarAnuncios('/anuncios', { metodo: 'POST', formulario }, {
    exito: '¡Anuncio publicado!', rechazo: 'No se pudo publicar el anuncio', cerrar: siSigueIgual(evento, cerrarModalAnuncio),
  });
}

// ---- report ----

function abrirModalReportar(id) {
  $('input-report-anuncio-id').value = String(id);
  abrirModal('modal-reportar-anuncio', 'modal-reportar-content');
}

function cerrarModalReportar() {
  cerrarModal('modal-reportar-anuncio', RETARDO_CIERRE, 'modal-reportar-content');
}

function enviarReporteAnuncio(motivo) {
  const id = $('input-report-anuncio-id').value;
  return cambiarAnuncios(`/anuncios/${encodeURIComponent(id)}/report`, { metodo: 'POST', json: { motivo } }, {
    exito: 'Reporte enviado al administrador', rechazo: 'No se pudo enviar el reporte', cerrar: cerrarModalReportar, recargar: false,
  });
}

// ---- renew and delete ----

// The renewal carries no data, but it goes with an empty body: the browser then states its length
// (0), which the back end's HTTP layer needs to know the request has ended. An empty blob adds
// no content type.
function renovarAnuncio(id) {
  return cambiarAnuncios(`/anuncios/${encodeURIComponent(id)}/renew`, { metodo: 'PATCH', formulario: new Blob([]) }, {
    exito: 'Anuncio renovado por 30 días', rechazo: 'No se pudo renovar el anuncio',
  });
}

function eliminarAnuncio(id) {
  return cambiarAnuncios(`/anuncios/${encodeURIComponent(id)}`, { metodo: 'DELETE' }, {
    pregunta: () => window.confirm('¿Seguro que quieres eliminar este anuncio?'),
    exito: 'Anuncio eliminado', rechazo: 'No se pudo eliminar el anuncio',
  });
}

// The next user starts from a fresh view: every category, no cards, dialogs closed.
function limpiarAlSalir() {
  categoriaAnuncios = 'todas';
  marcarCategoria('todas');
  const contenedor = $('anuncios-container');
  if (contenedor) contenedor.innerHTML = '';
  for (const [modal, tarjeta] of [['modal-anuncio', 'modal-anuncio-content'], ['modal-reportar-anuncio', 'modal-reportar-content']]) {
    $(modal)?.classList.add('hidden');
    $(tarjeta)?.classList.add('scale-95');
  }
  $('form-anuncio')?.reset();
  const id = $('input-report-anuncio-id');
  if (id) id.value = '';
}

export const manejadores = {
  filterAnuncios, abrirModalAnuncio, cerrarModalAnuncio, abrirModalReportar, cerrarModalReportar,
  ...sinEnviosDobles({ renovarAnuncio, eliminarAnuncio }),
  // One report per dialog, whichever reason is pressed.
  enviarReporteAnuncio: sinEnvioDoble(enviarReporteAnuncio, { clave: () => '' }),
};

$('form-anuncio')?.addEventListener('submit', sinEnvioDoble(publicarAnuncio));

export const limpiezasDeLaComunidad = [limpiarAlSalir];
