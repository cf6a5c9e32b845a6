// The building photo: preview, upload (stored by the back end on its own) and removal (an
// automatic save of the record without it).
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe, urlArchivo, TEXTO_SIN_CONEXION_SUBIDA } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { guardarConfiguracion } from './configuracion.js';

const $ = (id) => document.getElementById(id);

export function mostrarFotoInmueble(foto) {
  const caja = $('conf-foto-preview');
  if (!caja) return;
  const url = urlArchivo(foto);
  if (url) {
    const img = document.createElement('img');
    img.src = url;
    img.alt = 'Foto del inmueble';
    img.className = 'w-full h-full object-cover rounded-xl';
    caja.replaceChildren(img);
  } else {
    caja.innerHTML = '<i class="fa-solid fa-building text-3xl text-gray-300"></i>';
  }
  $('btn-eliminar-foto-inmueble')?.classList.toggle('hidden', !url);
}

export async function subirFotoInmueble(entrada) {
  const archivo = entrada?.files?.[0];
  if (!archivo) return;
  mostrarMensaje('Subiendo foto del inmueble...');
  const formulario = new FormData();
  formulario.append('foto', archivo);
  try {
    const respuesta = await llamarApi('/configuracion/foto', { metodo: 'POST', formulario });
    const datos = await respuesta.json();
    if (respuesta.ok) {
      estadoApp.foto_inmueble = datos.foto_url;
      mostrarFotoInmueble(datos.foto_url);
      mostrarMensaje('Foto del inmueble actualizada');
    } else {
      mostrarMensaje(mensajeDe(datos, 'Error al subir la foto'), 'error');
    }
  } catch (error) {
    console.error('Error al subir foto:', error);
    mostrarMensaje(TEXTO_SIN_CONEXION_SUBIDA, 'error');
  } finally {
    // The same file can be chosen again after a refusal.
    entrada.value = '';
  }
}

// The removal is a save; when it fails the photo is still there, and the preview says so.
export async function eliminarFotoInmueble() {
  if (!window.confirm('¿Estás seguro de que deseas eliminar la foto del inmueble?')) return;
  const anterior = estadoApp.foto_inmueble ?? null;
  estadoApp.foto_inmueble = null;
  mostrarFotoInmueble(null);
  if (await guardarConfiguracion(true)) {
    mostrarMensaje('Foto del inmueble eliminada');
    return;
  }
  estadoApp.foto_inmueble = anterior;
  mostrarFotoInmueble(anterior);
  mostrarMensaje('No se pudo eliminar la foto del inmueble', 'error');
}
