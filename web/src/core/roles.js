// The role sets that gate the interface (the back end enforces the same sets on every call).
export const ROLES_GESTION = ['admin', 'presidente', 'superadmin'];
export const ROLES_JUNTA = ['admin', 'presidente'];
export const ROL_OPERADOR = 'superadmin';

export const esGestor = (usuario) => Boolean(usuario) && ROLES_GESTION.includes(usuario.rol);
export const esJunta = (usuario) => Boolean(usuario) && ROLES_JUNTA.includes(usuario.rol);
export const esOperador = (usuario) => Boolean(usuario) && usuario.rol === ROL_OPERADOR;
