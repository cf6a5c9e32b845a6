// Session tokens for the set-up calls, one sign-in per account and test file: each sign-in
// hashes a password, which makes a test that signs in for every call slow.
import { tokenDe } from './harness.js';

const fichas = new Map();

export function fichaDe(email) {
  if (!fichas.has(email)) fichas.set(email, tokenDe(email));
  return fichas.get(email);
}
