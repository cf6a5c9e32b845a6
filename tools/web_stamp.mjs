// Writes a fingerprint to a file, touching the file only when the fingerprint changes, so that a
// build step depending on the file reruns exactly when what it fingerprints has changed.
//   node tools/web_stamp.mjs settings <out>      the page's build settings in this environment
//   node tools/web_stamp.mjs dist <folder> <out> the files of a built page, names and bytes
// Only digests are written: a setting may be a key or a password.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ajustesDeCompilacion } from '../web/vite-plugins/settings.js';

function filesBelow(folder, prefix = '') {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { withFileTypes: true })
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .flatMap((entry) => {
      const name = prefix + entry.name;
      const full = path.join(folder, entry.name);
      return entry.isDirectory() ? filesBelow(full, `${name}/`) : [[name, full]];
    });
}

function fingerprint(kind, args) {
  const hash = createHash('sha256');
  if (kind === 'settings') {
    hash.update(JSON.stringify(ajustesDeCompilacion(process.env)));
  } else if (kind === 'dist') {
    for (const [name, full] of filesBelow(args[0])) {
      const bytes = readFileSync(full);
      hash.update(`${name}\0${bytes.length}\0`);
      hash.update(bytes);
    }
  } else {
    throw new Error(`unknown fingerprint kind: ${kind}`);
  }
  return `${hash.digest('hex')}\n`;
}

const [kind, ...rest] = process.argv.slice(2);
const out = rest.pop();
if (!kind || !out) {
  console.error('usage: web_stamp.mjs settings <out> | dist <folder> <out>');
  process.exit(2);
}
const value = fingerprint(kind, rest);
if (!existsSync(out) || readFileSync(out, 'utf8') !== value) {
  mkdirSync(path.dirname(out), { recursive: true });
  writeFileSync(out, value);
}
