// The printable receipt dialog, opened by the back office's invoices and by the community's
// receipts page.
import { estadoApp } from '../core/store.js';
import { $ } from '../core/dom.js';
import { mostrarModal, ocultarModal } from '../core/dialogs.js';
import { textosRecibo } from './facturas.js';

const BADGE_BASE = 'inline-block px-3 py-1 rounded-full text-[11px] font-black tracking-wide';

// The one entry for other views: shows an invoice held in `masterFacturas` (a caller holding it
// elsewhere puts it there first). The card-payment button is left as the caller set it.
export function abrirReciboMaster(id) {
  const factura = (estadoApp.masterFacturas ?? []).find((f) => f.id === id);
  if (!factura || !$('modal-master-recibo')) return;
  const { pagada, textos } = textosRecibo(factura);
  for (const [idElemento, texto] of Object.entries(textos)) {
    const elemento = $(idElemento);
    if (elemento) elemento.textContent = texto;
  }
  const badge = $('recibo-badge-estado');
  if (badge) badge.className = `${BADGE_BASE} ${pagada ? 'bg-emerald-100 text-emerald-700' : 'bg-amber-100 text-amber-700'}`;
  mostrarModal('modal-master-recibo');
}

export function cerrarModalMasterRecibo() {
  ocultarModal('modal-master-recibo');
}

export function imprimirReciboMaster() {
  const area = $('area-recibo-imprimible');
  if (!area) return;
  const marcado = document.body.innerHTML;
  document.body.innerHTML = area.innerHTML;
  window.print();
  document.body.innerHTML = marcado;
  window.location.reload();
}


// The dialog's own buttons, for the registry: whichever view opened it, closing or printing it
// needs nothing of that view.
export const manejadores = { abrirReciboMaster, cerrarModalMasterRecibo, imprimirReciboMaster };
