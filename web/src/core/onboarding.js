// After an activation: the welcome dialog with the tutorial video, then the add-to-home-screen step.
import { ajustes } from './config.js';
import { escaparHtml } from './escape.js';
import { abrirDialogo, estiloDialogo, mostrarConfirmacion } from './dialogs.js';
import { ofertaInstalacion, soltarOfertaInstalacion } from './push.js';

const BOTON_ANCHO = 'w-full bg-brand-600 hover:bg-brand-700 text-white font-bold px-6 py-3 rounded-xl text-sm transition focus:ring-0';

// The 16:9 box with rounded corners, a shadow and a near-black background.
const caja16x9 = (contenido) => `<div class="relative w-full mt-4 rounded-2xl overflow-hidden shadow-lg bg-gray-950" style="aspect-ratio:16/9">${contenido}</div>`;

// The tutorial's frame; a build without a video address shows a placeholder of our own in the
// same box, so the paragraph above it still has its frame.
export function marcoVideo(url) {
  if (!url) {
    return caja16x9(`<div class="absolute inset-0 flex flex-col items-center justify-center gap-3 text-white" role="img" title="Videotutorial Tavelo" aria-label="Videotutorial Tavelo">
      <span class="w-14 h-14 rounded-full bg-brand-600 flex items-center justify-center shadow-lg"><i class="fa-solid fa-play text-xl ml-1"></i></span>
      <span class="text-sm font-bold tracking-tight">Videotutorial Tavelo</span>
    </div>`);
  }
  return caja16x9(`<iframe class="absolute inset-0 w-full h-full" src="${escaparHtml(url)}" title="Videotutorial Tavelo" frameborder="0"
      allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture" allowfullscreen></iframe>`);
}

export async function mostrarBienvenida() {
  await abrirDialogo({
    ...estiloDialogo({ popup: 'rounded-3xl p-6 font-sans max-w-lg w-full', confirmar: BOTON_ANCHO }),
    title: '¡Te damos la bienvenida a Tavelo! 🎉',
    html: `<p>Hemos preparado este breve videotutorial de 1 minuto para mostrarte cómo reservar instalaciones, votar en encuestas y reportar averías en tu comunidad.</p>${marcoVideo(ajustes.videoBienvenida)}`,
    confirmButtonText: 'Siguiente: Crear Acceso Directo ➔',
  });
}

export function esIOS(agente = navigator.userAgent, ventana = window) {
  return /iPad|iPhone|iPod/.test(agente) && !('MSStream' in ventana);
}

function paso(numero, contenido) {
  return `<div class="flex items-start gap-3 bg-brand-50 rounded-xl p-3 text-left">
    <span class="shrink-0 w-6 h-6 rounded-full bg-brand-600 text-white text-xs font-bold flex items-center justify-center">${numero}</span>
    <p class="text-xs text-gray-700">${contenido}</p>
  </div>`;
}

function pasosInstalacion(ios) {
  if (ios) {
    return paso(1, 'Pulsa el botón de <b>Compartir</b> <i class="fa-solid fa-arrow-up-from-bracket"></i> en la barra inferior de tu navegador Safari.')
      + paso(2, 'Desplázate hacia abajo y selecciona <b>Añadir a pantalla de inicio</b> <i class="fa-regular fa-square-plus"></i>');
  }
  return paso(1, 'Pulsa los <b>tres puntos de menú</b> <i class="fa-solid fa-ellipsis-vertical"></i> en la esquina superior derecha del navegador.')
    + paso(2, 'Haz clic en <b>Instalar aplicación</b> o <b>Añadir a pantalla de inicio</b>.');
}

export async function ofrecerAccesoDirecto() {
  const oferta = ofertaInstalacion();
  if (oferta) {
    const si = await mostrarConfirmacion('¿Añadir Tavelo a tu móvil/pantalla?', 'Podrás abrir Tavelo como una app nativa con un solo toque desde tu pantalla de inicio.');
    if (!si) return;
    oferta.prompt();
    const { outcome } = await oferta.userChoice;
    if (outcome === 'accepted') console.log('El usuario instaló la app.');
    soltarOfertaInstalacion();
    return;
  }
  await abrirDialogo({
    ...estiloDialogo({ popup: 'rounded-3xl p-6 font-sans max-w-sm w-full', confirmar: BOTON_ANCHO }),
    title: 'Guarda Tavelo en tu móvil 📱',
    html: `<p class="mb-3">Para abrir Tavelo instantáneamente como si fuera una aplicación nativa instalada, sigue estos sencillos pasos:</p><div class="space-y-2">${pasosInstalacion(esIOS())}</div>`,
    confirmButtonText: '¡Listo, entrar a la comunidad! ➔',
  });
}
