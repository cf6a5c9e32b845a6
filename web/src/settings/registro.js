// The community settings record as pure data: reading its preferences with their defaults,
// building the whole record a save sends, and the balance card's texts.
import { formatearMoneda } from '../core/format.js';

export const SWITCHES_PUSH = ['push_avisos', 'push_incidencias', 'push_reservas', 'push_sondeos', 'push_documentos'];

// `configuracion` comes as an object, as the same object in JSON text, or not at all.
// Whatever the reply lacks takes its default, so nothing of an earlier load survives.
export function leerPreferencias(configuracion) {
  let origen = configuracion;
  if (typeof origen === 'string') {
    try {
      origen = JSON.parse(origen);
    } catch (error) {
      console.error('Error parseando JSON de config', error);
      origen = null;
    }
  }
  const p = origen && typeof origen === 'object' ? origen : {};
  const preferencias = {
    notificaciones_email: p.notificaciones_email === true,
    notificaciones_whatsapp: p.notificaciones_whatsapp !== false,
    instalaciones: Array.isArray(p.instalaciones) ? p.instalaciones : [],
    foto_inmueble: p.foto_inmueble || null,
  };
  for (const clave of SWITCHES_PUSH) preferencias[clave] = p[clave] !== false;
  return preferencias;
}

// The date part of an ISO date or date-time ("2024-03-05T00:00:00" gives "2024-03-05").
export function parteFecha(valor) {
  return valor ? String(valor).split('T')[0] : '';
}

export function numeroSaldo(texto) {
  const n = parseFloat(texto);
  return Number.isFinite(n) ? n : 0;
}

// The whole record from the form's values (`campos`: texts, checkbox states, the lists).
export function construirRegistro(campos) {
  const configuracion = {
    notificaciones_email: Boolean(campos.notificaciones_email),
    notificaciones_whatsapp: Boolean(campos.notificaciones_whatsapp),
    instalaciones: Array.isArray(campos.instalaciones) ? campos.instalaciones : [],
    foto_inmueble: campos.foto_inmueble || null,
  };
  for (const clave of SWITCHES_PUSH) configuracion[clave] = Boolean(campos[clave]);
  return {
    nombre: campos.nombre ?? '',
    direccion: campos.direccion ?? '',
    cif: campos.cif ?? '',
    saldo_cuenta: numeroSaldo(campos.saldo),
    fecha_saldo: campos.fecha_saldo || null,
    es_mancomunidad: Boolean(campos.es_mancomunidad),
    configuracion,
  };
}

export function textoSaldo(saldo) {
  return formatearMoneda(saldo ?? 0, { exacto: true });
}

// "Actualizado el 05/03/2024" from a date, plain "Actualizado" without a readable one.
export function textoFechaSaldo(fecha) {
  if (fecha) {
    const partes = parteFecha(fecha).split('-');
    if (partes.length === 3) return `Actualizado el ${partes[2]}/${partes[1]}/${partes[0]}`;
  }
  return 'Actualizado';
}
