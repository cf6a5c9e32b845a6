// The client-community dialog (create with an optional first administrator, edit), the plan rule
// for the price, and contract renewals from the cards and the renewals list.
import { estadoApp } from '../core/store.js';
import { llamarApi, mensajeDe } from '../core/api.js';
import { mostrarModal, ocultarModal } from '../core/dialogs.js';
import { fechaHoyUTC } from '../core/format.js';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual } from '../core/envio.js';
import { ocuparBoton } from '../core/progreso.js';
import { parteDia, errorDeContacto } from './vista.js';
import { loadMasterComunidades } from './carga.js';
import { $ } from '../core/dom.js';

const MODAL = 'modal-master-comunidad';
const PRECIO_ESTANDAR = '45.00';

const poner = (id, valor) => {
  const el = $(id);
  if (el) el.value = valor ?? '';
};
const texto = (id) => ($(id)?.value ?? '').trim();
const textoONull = (id) => texto(id) || null;

export function handleCambiarPlanMaster(plan) {
  const precio = $('input-master-precio-suscripcion');
  if (!precio) return;
  const gratuito = plan === 'Gratuito';
  precio.readOnly = gratuito;
  precio.classList.toggle('bg-slate-100', gratuito);
  precio.classList.toggle('text-slate-500', gratuito);
  if (gratuito) {
    precio.value = '0.00';
  } else if (plan === 'Estándar') {
    if (!precio.value || !parseFloat(precio.value)) precio.value = PRECIO_ESTANDAR;
  } else {
    precio.focus();
  }
}

function mostrarBloqueAdmin(visible) {
  $('seccion-master-admin-inicial')?.classList.toggle('hidden', !visible);
  const casilla = $('check-master-crear-admin');
  if (casilla) casilla.checked = visible;
  $('campos-master-admin-inicial')?.classList.toggle('hidden', !visible);
}

// A year after `ahora` as a UTC calendar date (29 February lands on 1 March).
export function fechaUnAnioDespuesUTC(ahora = new Date()) {
  const d = new Date(ahora.getTime());
  d.setUTCFullYear(d.getUTCFullYear() + 1);
  return fechaHoyUTC(d);
}

export function abrirModalNuevaComunidad() {
  $('form-master-comunidad')?.reset();
  poner('input-master-comunidad-id', '');
  const titulo = $('modal-master-titulo');
  if (titulo) titulo.textContent = 'Nueva Comunidad Cliente';
  mostrarBloqueAdmin(true);
  poner('select-master-estado', 'activa');
  poner('select-master-plan', 'Estándar');
  poner('input-master-precio-suscripcion', '');
  handleCambiarPlanMaster('Estándar');
  poner('select-master-ciclo', 'mensual');
  const ahora = new Date();
  poner('input-master-fecha-inicio-contrato', fechaHoyUTC(ahora));
  poner('input-master-fecha-fin-contrato', fechaUnAnioDespuesUTC(ahora));
  poner('select-master-estado-pago', 'al_dia');
  poner('select-master-metodo-pago', 'transferencia');
  mostrarModal(MODAL);
}

export function abrirModalEditarComunidad(id) {
  const c = (estadoApp.masterComunidades || []).find((x) => x.id === id);
  if (!c) return;
  $('form-master-comunidad')?.reset();
  poner('input-master-comunidad-id', String(c.id));
  const titulo = $('modal-master-titulo');
  if (titulo) titulo.textContent = `Editar Comunidad: ${c.nombre ?? ''}`;
  poner('input-master-nombre', c.nombre);
  poner('input-master-cif', c.cif);
  poner('input-master-direccion', c.direccion);
  poner('input-master-contacto-nombre', c.contacto_nombre);
  poner('input-master-contacto-email', c.contacto_email);
  poner('input-master-contacto-telefono', c.contacto_telefono);
  poner('input-master-notas', c.notas);
  poner('select-master-estado', c.estado || 'activa');
  const plan = c.plan || 'Estándar';
  poner('select-master-plan', plan);
  handleCambiarPlanMaster(plan);
  // The stored price wins over the rule's default, as stored (0 shows as 0.00).
  poner('input-master-precio-suscripcion', c.precio_suscripcion || '0.00');
  poner('select-master-ciclo', c.ciclo_facturacion || 'mensual');
  poner('input-master-fecha-inicio-contrato', parteDia(c.fecha_inicio_contrato));
  poner('input-master-fecha-fin-contrato', parteDia(c.fecha_fin_contrato));
  poner('select-master-estado-pago', c.estado_pago || 'al_dia');
  poner('select-master-metodo-pago', c.metodo_pago || 'transferencia');
  poner('input-master-iban', c.iban);
  mostrarBloqueAdmin(false);
  mostrarModal(MODAL);
}

export function cerrarModalMasterComunidad() {
  ocultarModal(MODAL);
}

// The body the dialog sends; null with the alert text when a contact field or the first
// administrator's data would be refused.
export function cuerpoComunidad(creando) {
  const precio = parseFloat(texto('input-master-precio-suscripcion'));
  const cuerpo = {
    nombre: texto('input-master-nombre'),
    cif: textoONull('input-master-cif'),
    direccion: textoONull('input-master-direccion'),
    estado: $('select-master-estado')?.value,
    contacto_nombre: textoONull('input-master-contacto-nombre'),
    contacto_email: textoONull('input-master-contacto-email'),
    contacto_telefono: textoONull('input-master-contacto-telefono'),
    notas: textoONull('input-master-notas'),
    plan: $('select-master-plan')?.value,
    precio_suscripcion: Number.isFinite(precio) ? precio : 0,
    ciclo_facturacion: $('select-master-ciclo')?.value,
    fecha_inicio_contrato: textoONull('input-master-fecha-inicio-contrato'),
    fecha_fin_contrato: textoONull('input-master-fecha-fin-contrato'),
    estado_pago: $('select-master-estado-pago')?.value,
    metodo_pago: $('select-master-metodo-pago')?.value,
    iban: textoONull('input-master-iban'),
  };
  const error = errorDeContacto(cuerpo.contacto_email, cuerpo.contacto_telefono);
  if (error) return { error };
  if (!creando) return { cuerpo };
  cuerpo.crear_admin = Boolean($('check-master-crear-admin')?.checked);
  if (!cuerpo.crear_admin) return { cuerpo };
  cuerpo.admin_nombre = texto('input-master-admin-nombre') || 'Administrador';
  cuerpo.admin_email = texto('input-master-admin-email');
  cuerpo.admin_password = texto('input-master-admin-password');
  cuerpo.admin_telefono = textoONull('input-master-admin-telefono');
  if (!cuerpo.admin_email || !cuerpo.admin_password) {
    return { error: 'Si seleccionas crear un administrador inicial, debes indicar su email y contraseña.' };
  }
  return { cuerpo };
}

export async function handleGuardarMasterComunidad(evento) {
  evento?.preventDefault();
  const id = texto('input-master-comunidad-id');
  const editando = id !== '';
  const restaurar = ocuparBoton($('btn-submit-master-comunidad'), '<i class="fa-solid fa-circle-notch fa-spin"></i> Guardando...');
  try {
    const { cuerpo, error } = cuerpoComunidad(!editando);
    if (error) {
      alert(error);
      return;
    }
    const respuesta = await llamarApi(editando ? `/master/comunidades/${encodeURIComponent(id)}` : '/master/comunidades', {
      metodo: editando ? 'PUT' : 'POST',
      json: cuerpo,
    });
    const datos = await respuesta.json();
    if (respuesta.ok) {
      siSigueIgual(evento, cerrarModalMasterComunidad)();
      await loadMasterComunidades();
    } else {
      alert(mensajeDe(datos, 'Error al guardar la comunidad'));
    }
  } catch (error) {
    console.error('Error guardando comunidad:', error);
    alert('Error de conexión al guardar la comunidad');
  } finally {
    restaurar();
  }
}

export async function handleRenovarContrato(id, meses = 12) {
  const confirmado = confirm(`¿Confirmas la renovación del contrato por ${meses} meses para esta comunidad? Se ampliará la fecha de vencimiento y se generará automáticamente la factura correspondiente.`);
  if (!confirmado) return;
  try {
    const respuesta = await llamarApi(`/master/comunidades/${encodeURIComponent(id)}/renovar`, {
      metodo: 'POST',
      json: { meses, generar_factura: true },
    });
    const datos = await respuesta.json();
    if (respuesta.ok) {
      alert(mensajeDe(datos, 'Contrato renovado con éxito'));
      await loadMasterComunidades();
    } else {
      alert(mensajeDe(datos, 'Error al renovar contrato'));
    }
  } catch (error) {
    console.error('Error renovando contrato:', error);
    alert('Error de conexión al renovar contrato');
  }
}

export const manejadores = {
  abrirModalNuevaComunidad, abrirModalEditarComunidad, cerrarModalMasterComunidad,
  handleCambiarPlanMaster, ...sinEnviosDobles({ handleGuardarMasterComunidad }),
  // One renewal at a time per community, whatever its length.
  handleRenovarContrato: sinEnvioDoble(handleRenovarContrato, { clave: (id) => id }),
};
