// The building photo: preview and upload (stored by the back end on its own). Its removal is a
// save of the record without it (configuracion.js).
import { estadoApp } from '../core/store.js';
import { urlArchivo } from '../core/api.js';
import { mostrarMensaje } from '../core/toast.js';
import { $, crearImagen } from '../core/dom.js';
import { subirImagen } from '../shared/imagen.js';

export function mostrarFotoInmueble(foto) {
  const caja = $('conf-foto-preview');
  if (!caja) return;
  const url = urlArchivo(foto);
  if (url) {
    caja.replaceChildren(crearImagen(url, 'Foto del inmueble', 'w-full h-full object-cover rounded-xl'));
  } else {
    caja.innerHTML = '<i class="fa-solid fa-building text-3xl text-gray-300"></i>';
  }
  $('btn-eliminar-foto-inmueble')?.classList.toggle('hidden', !url);
}

export function subirFotoInmueble(entrada) {
  return subirImagen(entrada, {
    ruta: '/configuracion/foto',
    campo: 'foto',
    textoSubiendo: 'Subiendo foto del inmueble...',
    textoRechazo: 'Error al subir la foto',
    textoRegistro: 'Error al subir foto:',
    vaciarEntrada: true,
    alSubir: (datos) => {
      estadoApp.foto_inmueble = datos.foto_url;
      mostrarFotoInmueble(datos.foto_url);
      mostrarMensaje('Foto del inmueble actualizada');
    },
  });
}
