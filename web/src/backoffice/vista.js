// Pure pieces of the back office: figures, filters, community cards, renewals rows and the header
// selector's options. Every record value goes through the escaping helper; handlers get numeric ids.
import { escaparHtml as e } from '../core/escape.js';
import { formatearMoneda, contar } from '../core/format.js';

export const SUBTABS_MASTER = ['comunidades', 'emisiones', 'facturacion', 'vencimientos'];

const dinero = (valor) => formatearMoneda(valor, { exacto: true });
const entero = (valor) => {
  const n = parseInt(valor, 10);
  return Number.isNaN(n) ? 0 : n;
};
const tal = (valor) => (valor === undefined || valor === null || valor === '' ? 0 : valor);

// Texts of the figure cards keyed by element id; a member missing from the reply leaves its
// cards out so they keep what they showed.
export function textosKpis(stats) {
  const textos = {};
  const c = stats && stats.comunidades;
  const f = stats && stats.facturacion;
  if (c) {
    const pronto = entero(c.vencen_pronto);
    const vencidos = entero(c.vencidos);
    textos['master-kpi-mrr'] = dinero(c.mrr);
    textos['master-kpi-sub-mrr'] = 'Ingresos mensuales recurrentes';
    textos['master-kpi-vencimientos'] = String(pronto + vencidos);
    textos['master-kpi-sub-vencimientos'] = `${contar(vencidos, 'vencido', 'vencidos')} • ${pronto} en próximos 30d`;
    textos['master-kpi-total-comunidades'] = String(tal(c.total));
    textos['master-kpi-sub-comunidades'] = `${contar(tal(c.activas), 'activa', 'activas')} • ${tal(c.en_prueba)} en prueba`;
  }
  if (f) {
    textos['master-kpi-cobrado'] = dinero(f.total_cobrado);
    textos['master-kpi-sub-cobrado'] = `${dinero(f.total_pendiente)} pendientes`;
  }
  return textos;
}

const minusculas = (v) => (v === undefined || v === null ? '' : String(v).toLowerCase());
const CAMPOS_BUSQUEDA = ['nombre', 'cif', 'plan', 'direccion', 'contacto_nombre', 'contacto_email'];

export function pasaFiltroEstado(c, filtro) {
  if (!filtro || filtro === 'todas') return true;
  if (filtro === 'pago_pendiente') return c.estado_pago === 'pendiente' || c.estado_pago === 'vencido';
  return c.estado === filtro;
}

export function filtrarComunidades(lista, filtro, busqueda) {
  const texto = minusculas(busqueda).trim();
  return lista.filter((c) => pasaFiltroEstado(c, filtro)
    && (!texto || CAMPOS_BUSQUEDA.some((k) => minusculas(c[k]).includes(texto))));
}

// An id handed to an inline handler: a plain integer, or nothing at all.
export function idNumerico(valor) {
  const n = typeof valor === 'number' ? valor : Number(valor);
  return Number.isSafeInteger(n) ? n : null;
}

// The calendar date of an ISO date or date-time, from its own digits: "2026-03-05" is 5/3/2026
// wherever the page runs (a Date built from it would be UTC midnight, the day before in the west).
export function partesFecha(valor) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(valor == null ? '' : String(valor));
  return m ? { anio: +m[1], mes: +m[2], dia: +m[3] } : null;
}

export function fechaCorta(valor) {
  const p = partesFecha(valor);
  return p ? `${p.dia}/${p.mes}/${p.anio}` : '';
}

export function parteDia(valor) {
  return valor ? String(valor).split('T')[0] : '';
}

// Digits for the click-to-chat address: everything but digits goes, "34" is put in front unless
// the number already starts with it.
export function digitosWhatsapp(telefono) {
  const d = String(telefono ?? '').replace(/\D/g, '');
  return d.startsWith('34') ? d : `34${d}`;
}

export const urlWhatsapp = (telefono) => `https://wa.me/${digitosWhatsapp(telefono)}`;

// The editor's contact rules, the back end's too. The phone's chat link needs 9 to 15 digits; an
// e-mail must pass the browser's own check of an e-mail field (a stored address it refuses would
// block every later save of the dialog) and have a dotted domain.
export function errorDeContacto(email, telefono) {
  const etiqueta = '[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?';
  const formaEmail = new RegExp(`^[A-Za-z0-9.!#$%&'*+/=?^_\`{|}~-]+@${etiqueta}(?:\\.${etiqueta})+$`);
  if (email && (email.length > 254 || !formaEmail.test(email))) return 'El email de contacto no es válido';
  const digitos = String(telefono ?? '').replace(/\D/g, '').length;
  if (telefono && (digitos < 9 || digitos > 15)) return 'El teléfono de contacto debe tener entre 9 y 15 dígitos';
  return null;
}

// Keeps "@" readable; everything else that could end the address or add headers is encoded.
export const urlCorreo = (email) => `mailto:${encodeURIComponent(String(email)).replace(/%40/g, '@')}`;

export function precioConCiclo(c) {
  if (c.plan === 'Gratuito') return '0,00 € (Gratuito)';
  return `${formatearMoneda(c.precio_suscripcion)} / ${c.ciclo_facturacion || 'mes'}`;
}

const capitalizar = (t) => t.charAt(0).toUpperCase() + t.slice(1);

function chipEstado(estado) {
  if (estado === 'en_prueba') return '<span class="shrink-0 inline-flex items-center gap-1 uppercase text-[10px] font-black px-2 py-1 rounded-full bg-amber-100 text-amber-700"><i class="fa-solid fa-hourglass-half"></i> En Prueba</span>';
  if (estado === 'suspendida') return '<span class="shrink-0 inline-flex items-center gap-1 uppercase text-[10px] font-black px-2 py-1 rounded-full bg-rose-100 text-rose-700"><i class="fa-solid fa-ban"></i> Suspendida</span>';
  return '<span class="shrink-0 inline-flex items-center gap-1 uppercase text-[10px] font-black px-2 py-1 rounded-full bg-emerald-100 text-emerald-700"><i class="fa-solid fa-circle-check"></i> Activa</span>';
}

function chipPlan(plan) {
  const texto = e(plan || 'Estándar');
  if (plan === 'Gratuito') return `<span class="text-[10px] font-black uppercase px-2 py-0.5 rounded-md bg-slate-200 text-slate-700">${texto}</span>`;
  if (plan === 'Personalizado') return `<span class="text-[10px] font-black uppercase px-2 py-0.5 rounded-md bg-purple-100 text-purple-700">${texto}</span>`;
  return `<span class="text-[10px] font-black uppercase px-2 py-0.5 rounded-md bg-amber-100 text-amber-700">${texto}</span>`;
}

const tieneValor = (v) => v !== undefined && v !== null;

export function chipDias(dias) {
  if (!tieneValor(dias)) return '';
  const n = parseInt(dias, 10);
  if (Number.isNaN(n)) return '';
  if (n < 0) return `<span class="inline-flex items-center gap-1 text-[10px] font-bold px-2 py-0.5 rounded-full bg-rose-100 text-rose-700"><i class="fa-solid fa-triangle-exclamation"></i> Vencido hace ${Math.abs(n)}d</span>`;
  if (n <= 30) return `<span class="inline-flex items-center gap-1 text-[10px] font-bold px-2 py-0.5 rounded-full bg-amber-100 text-amber-700"><i class="fa-solid fa-clock"></i> Vence en ${n}d</span>`;
  return `<span class="inline-flex items-center gap-1 text-[10px] font-bold px-2 py-0.5 rounded-full bg-slate-100 text-slate-600"><i class="fa-solid fa-shield-halved text-emerald-500"></i> ${n}d vigencia</span>`;
}

export function chipPago(estadoPago) {
  if (estadoPago === 'pendiente') return '<span class="inline-flex items-center gap-1 text-[10px] font-bold px-2 py-0.5 rounded-full bg-amber-100 text-amber-700"><i class="fa-solid fa-clock"></i> Cobro pendiente</span>';
  if (estadoPago === 'vencido') return '<span class="inline-flex items-center gap-1 text-[10px] font-bold px-2 py-0.5 rounded-full bg-rose-100 text-rose-700"><i class="fa-solid fa-circle-exclamation"></i> Impago</span>';
  return '<span class="inline-flex items-center gap-1 text-[10px] font-bold px-2 py-0.5 rounded-full bg-emerald-100 text-emerald-700"><i class="fa-solid fa-check"></i> Al día</span>';
}

function lineaContacto(c) {
  let html = `<span class="inline-flex items-center gap-1.5"><i class="fa-solid fa-user text-slate-400"></i> ${e(c.contacto_nombre || 'No asignado')}</span>`;
  if (c.contacto_email) {
    html += ` <a href="${e(urlCorreo(c.contacto_email))}" class="inline-flex items-center gap-1 text-blue-600 hover:underline break-all"><i class="fa-solid fa-envelope"></i> ${e(c.contacto_email)}</a>`;
  }
  if (c.contacto_telefono) {
    html += ` <a href="${e(urlWhatsapp(c.contacto_telefono))}" target="_blank" rel="noopener noreferrer" title="Abrir chat de WhatsApp" class="inline-flex items-center gap-1 text-emerald-600 hover:underline"><i class="fa-brands fa-whatsapp"></i> ${e(c.contacto_telefono)}</a>`;
  }
  return html;
}

export function htmlTarjetaComunidad(c, comunidadActualId) {
  const id = idNumerico(c.id);
  const actual = comunidadActualId === c.id;
  const marco = actual ? 'border-amber-400 ring-2 ring-amber-200' : 'border-slate-200';
  const direccion = c.direccion ? ` • ${e(c.direccion)}` : '';
  const entrar = actual
    ? '<button type="button" disabled class="ml-auto inline-flex items-center gap-1.5 px-3 py-2 rounded-xl text-xs font-bold bg-amber-100 text-amber-700 cursor-default"><i class="fa-solid fa-check"></i> Comunidad Activa</button>'
    : `<button type="button" onclick="cambiarComunidadMaster(${id})" class="ml-auto inline-flex items-center gap-1.5 px-3 py-2 rounded-xl text-xs font-bold bg-slate-900 hover:bg-slate-700 text-white transition"><i class="fa-solid fa-right-to-bracket"></i> Entrar / Gestionar</button>`;
  return `<article class="bg-white rounded-2xl border ${marco} shadow-sm p-5 flex flex-col gap-4" data-comunidad-id="${id}">
  <div class="flex items-start justify-between gap-3">
    <div class="min-w-0">
      <h3 class="font-black text-slate-900 text-base flex flex-wrap items-center gap-2 wrap-anywhere">${e(c.nombre || 'Sin nombre')}${actual ? ' <span class="text-[9px] font-black px-2 py-0.5 rounded-full bg-amber-500 text-white">COMUNIDAD ACTUAL</span>' : ''}</h3>
      <p class="text-xs text-slate-500 mt-1 break-words">CIF: ${e(c.cif || 'No especificado')}${direccion}</p>
    </div>
    ${chipEstado(c.estado)}
  </div>
  <div class="flex flex-wrap items-center gap-2 bg-slate-50 rounded-xl px-3 py-2">
    ${chipPlan(c.plan)}
    <span class="text-sm font-bold text-slate-800">${e(precioConCiclo(c))}</span>
    <span class="ml-auto flex flex-wrap gap-1.5">${chipDias(c.dias_restantes_contrato)}${chipPago(c.estado_pago)}</span>
  </div>
  <div class="text-xs text-slate-600 space-y-1.5">
    <p class="flex flex-wrap gap-x-4 gap-y-1"><span>Vencimiento: <strong>${e(fechaCorta(c.fecha_fin_contrato) || 'Sin fecha')}</strong></span><span>Método: <strong>${e(c.metodo_pago ? capitalizar(String(c.metodo_pago)) : 'Transferencia')}</strong></span></p>
    <p class="flex flex-wrap items-center gap-x-3 gap-y-1">${lineaContacto(c)}</p>
  </div>
  <div class="flex flex-wrap items-center gap-2 pt-3 border-t border-slate-100">
    <button type="button" onclick="abrirModalEditarComunidad(${id})" title="Editar datos y contrato" class="inline-flex items-center gap-1.5 px-3 py-2 rounded-xl text-xs font-bold bg-slate-100 hover:bg-slate-200 text-slate-700 transition"><i class="fa-solid fa-pen"></i> <span class="hidden sm:inline">Editar</span></button>
    <button type="button" onclick="handleRenovarContrato(${id}, 12)" title="Renovar 1 año" class="inline-flex items-center gap-1.5 px-3 py-2 rounded-xl text-xs font-bold bg-emerald-50 hover:bg-emerald-100 text-emerald-700 transition"><i class="fa-solid fa-rotate"></i> Renovar 1 año</button>
    ${entrar}
  </div>
</article>`;
}

export const HTML_SIN_COMUNIDADES = '<div class="col-span-full flex flex-col items-center justify-center text-center py-16 bg-white rounded-2xl border border-dashed border-slate-200 text-slate-400"><i class="fa-solid fa-folder-open text-3xl"></i><p class="font-bold text-slate-600 mt-3">No se encontraron comunidades</p><p class="text-sm mt-1">Intenta cambiar los términos de búsqueda o añade una nueva finca cliente.</p></div>';

export function htmlRejilla(lista, comunidadActualId) {
  if (!lista.length) return HTML_SIN_COMUNIDADES;
  return lista.map((c) => htmlTarjetaComunidad(c, comunidadActualId)).join('');
}

// Renewals: by contract end, earliest first; those without an end go last in their order.
export function ordenarVencimientos(lista) {
  const clave = (c) => {
    const p = partesFecha(c.fecha_fin_contrato);
    return p ? p.anio * 10000 + p.mes * 100 + p.dia : null;
  };
  return lista
    .map((c, i) => ({ c, i, k: c.fecha_fin_contrato ? clave(c) : null }))
    .sort((a, b) => {
      if (a.k === null || b.k === null) return a.k === b.k ? a.i - b.i : (a.k === null ? 1 : -1);
      return a.k - b.k || a.i - b.i;
    })
    .map((x) => x.c);
}

// Days left: none without an end date; the back end's count when it sent one; otherwise the
// end date's local midnight minus today's.
export function diasVencimiento(c, hoy = new Date()) {
  if (!c.fecha_fin_contrato) return null;
  if (tieneValor(c.dias_restantes_contrato)) {
    const n = parseInt(c.dias_restantes_contrato, 10);
    if (!Number.isNaN(n)) return n;
  }
  const p = partesFecha(c.fecha_fin_contrato);
  if (!p) return null;
  const fin = new Date(p.anio, p.mes - 1, p.dia);
  const hoyLocal = new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate());
  return Math.round((fin - hoyLocal) / 86400000);
}

const BANDAS = {
  ninguna: {
    marco: 'border-slate-200 bg-white',
    chip: () => '<span class="inline-flex items-center gap-1 text-[11px] font-bold px-2 py-0.5 rounded-full bg-slate-100 text-slate-600"><i class="fa-solid fa-circle-question"></i> Sin fecha fin</span>',
    insignia: 'bg-slate-100 text-slate-600',
  },
  vencido: {
    marco: 'border-rose-300 ring-2 ring-rose-100 bg-rose-50/40',
    chip: (d) => `<span class="inline-flex items-center gap-1 text-[11px] font-bold px-2 py-0.5 rounded-full bg-rose-100 text-rose-700 animate-pulse"><i class="fa-solid fa-circle-exclamation"></i> Vencido hace ${Math.abs(d)} días</span>`,
    insignia: 'bg-rose-100 text-rose-700',
  },
  urgente: {
    marco: 'border-amber-300 ring-2 ring-amber-100 bg-amber-50/40',
    chip: (d) => `<span class="inline-flex items-center gap-1 text-[11px] font-bold px-2 py-0.5 rounded-full bg-amber-100 text-amber-700"><i class="fa-solid fa-triangle-exclamation"></i> Vence en ${d} días (Urgente)</span>`,
    insignia: 'bg-amber-100 text-amber-700',
  },
  pronto: {
    marco: 'border-blue-200 bg-white',
    chip: (d) => `<span class="inline-flex items-center gap-1 text-[11px] font-bold px-2 py-0.5 rounded-full bg-blue-100 text-blue-700"><i class="fa-solid fa-clock"></i> Vence en ${d} días</span>`,
    insignia: 'bg-slate-100 text-slate-600',
  },
  vigente: {
    marco: 'border-emerald-200 bg-white',
    chip: (d) => `<span class="inline-flex items-center gap-1 text-[11px] font-bold px-2 py-0.5 rounded-full bg-emerald-100 text-emerald-700"><i class="fa-solid fa-check"></i> Vigente (${d} días restantes)</span>`,
    insignia: 'bg-slate-100 text-slate-600',
  },
};

export function bandaDias(d) {
  if (d === null || d === undefined) return 'ninguna';
  if (d < 0) return 'vencido';
  if (d <= 30) return 'urgente';
  if (d <= 90) return 'pronto';
  return 'vigente';
}

export function htmlFilaVencimiento(c, posicion, hoy = new Date()) {
  const id = idNumerico(c.id);
  const d = diasVencimiento(c, hoy);
  const banda = BANDAS[bandaDias(d)];
  const contacto = c.contacto_nombre
    ? `<span><i class="fa-solid fa-user text-slate-400"></i> ${e(c.contacto_nombre)}${c.contacto_telefono ? ` (${e(c.contacto_telefono)})` : ''}</span>`
    : '';
  return `<div class="con-acciones rounded-2xl border ${banda.marco} p-4" data-comunidad-id="${id}">
  <div class="con-acciones-cuerpo items-start gap-3">
    <span class="w-8 h-8 shrink-0 rounded-full ${banda.insignia} text-xs font-black flex items-center justify-center">${posicion}</span>
    <div class="min-w-0 space-y-1">
      <p class="font-black text-slate-900 flex flex-wrap items-center gap-2 wrap-anywhere">${e(c.nombre || 'Sin nombre')}${c.cif ? ` <span class="text-xs font-medium text-slate-500">(${e(c.cif)})</span>` : ''} ${banda.chip(d)}</p>
      <p class="text-xs text-slate-600">Plan: <strong>${e(c.plan || 'Estándar')}</strong> (${e(formatearMoneda(c.precio_suscripcion))}/${e(c.ciclo_facturacion || 'mes')})</p>
      <p class="text-xs text-slate-500 flex flex-wrap gap-x-4 gap-y-1"><span>Inicio: ${e(fechaCorta(c.fecha_inicio_contrato) || '--')}</span><span>Vencimiento: <strong>${e(fechaCorta(c.fecha_fin_contrato) || 'Sin fecha')}</strong></span>${contacto}</p>
    </div>
  </div>
  <div class="con-acciones-botones">
    <button type="button" onclick="handleRenovarContrato(${id}, 3)" title="Extender 3 meses y actualizar estado" class="inline-flex items-center gap-1.5 px-3 py-2 rounded-xl text-xs font-bold bg-slate-100 hover:bg-slate-200 text-slate-700 transition"><i class="fa-solid fa-calendar-plus"></i> Renovar 3 meses</button>
    <button type="button" onclick="handleRenovarContrato(${id}, 12)" title="Extender 1 año y generar factura SaaS automáticamente" class="inline-flex items-center gap-1.5 px-3 py-2 rounded-xl text-xs font-bold bg-emerald-600 hover:bg-emerald-700 text-white transition"><i class="fa-solid fa-file-invoice-dollar"></i> Renovar 1 año (+ Factura)</button>
  </div>
</div>`;
}

export const HTML_SIN_VENCIMIENTOS = '<div class="flex flex-col items-center justify-center text-center py-16 bg-white rounded-2xl border border-dashed border-slate-200 text-slate-400"><i class="fa-solid fa-calendar-xmark text-3xl"></i><p class="font-bold text-slate-600 mt-3">No hay comunidades para mostrar</p><p class="text-sm mt-1">Crea comunidades para gestionar sus vencimientos y renovaciones anuales.</p></div>';

export function htmlVencimientos(lista, hoy = new Date()) {
  if (!lista.length) return HTML_SIN_VENCIMIENTOS;
  return ordenarVencimientos(lista).map((c, i) => htmlFilaVencimiento(c, i + 1, hoy)).join('');
}

export function htmlOpcionesSelector(lista, comunidadActualId) {
  return lista.map((c) => {
    const id = idNumerico(c.id);
    const elegida = c.id === comunidadActualId ? ' selected' : '';
    return `<option value="${id ?? ''}"${elegida}>${e(`${c.nombre} (${c.estado || 'activa'})`)}</option>`;
  }).join('');
}
