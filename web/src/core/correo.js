// The placeholder address of a resident without e-mail: the back end gives such an account an
// address at a reserved domain (a build setting shared with it). The page never shows it as an
// address.
import { ajustes } from './config.js';

// Lists and tables (the directory, the residents' activity) compare the domain exactly, letter
// case included, as the back end writes it: an address written otherwise is somebody's real one.
export function esEmailPlaceholder(email, dominio = ajustes.dominioSinEmail) {
  return typeof email === 'string' && email.endsWith(`@${dominio}`);
}

// The e-mail a resident really has: none when it is missing or the placeholder.
export function emailVisible(email, dominio = ajustes.dominioSinEmail) {
  return email && !esEmailPlaceholder(email, dominio) ? email : '';
}

// The activation form blanks the address in any letter case, and a missing one too.
export function esEmailProvisional(email, dominio = ajustes.dominioSinEmail) {
  return !email || String(email).toLowerCase().endsWith(`@${dominio.toLowerCase()}`);
}
