// Emits the background messaging worker with the Firebase project written in, and the two
// compat scripts it loads, so the worker fetches nothing from outside the machine.
import fs from 'node:fs';
import path from 'node:path';

const SCRIPTS_COMPAT = ['firebase-app-compat.js', 'firebase-messaging-compat.js'];

export function trabajadorMensajeria({ firebase, modulos, plantilla }) {
  return {
    name: 'tavelo-trabajador-mensajeria',
    apply: 'build',
    generateBundle() {
      const codigo = fs.readFileSync(plantilla, 'utf8').replace('__CONFIG_FIREBASE__', JSON.stringify(firebase));
      this.emitFile({ type: 'asset', fileName: 'firebase-messaging-sw.js', source: codigo });
      // Without a project the worker loads nothing, so the scripts are left out.
      if (!firebase) return;
      for (const nombre of SCRIPTS_COMPAT) {
        this.emitFile({ type: 'asset', fileName: `firebase/${nombre}`, source: fs.readFileSync(path.join(modulos, 'firebase', nombre)) });
      }
    },
  };
}
