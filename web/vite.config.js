// Builds the page into dist/ at the repository root; the host embeds that folder.
import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { unirFragmentos } from './vite-plugins/fragments.js';
import { ajustesDeCompilacion } from './vite-plugins/settings.js';
import { cssDePaquetes } from './vite-plugins/vendor-css.js';
import { trabajadorMensajeria } from './vite-plugins/messaging-worker.js';
import { iconosUsados } from './vite-plugins/icons.js';

const raizWeb = path.dirname(fileURLToPath(import.meta.url));
const raizRepo = path.resolve(raizWeb, '..');
const modulos = path.join(raizRepo, 'node_modules');

const ajustes = ajustesDeCompilacion(process.env);

function nombreDeTrozo({ facadeModuleId: modulo, name }) {
  const paquete = modulo?.split('/node_modules/').pop().match(/^(@[^/]+\/[^/]+|[^/]+)/)?.[1];
  if (modulo?.includes('/node_modules/') && paquete) return paquete.replace('@', '').replace('/', '-');
  return name;
}

export default defineConfig({
  root: raizWeb,
  publicDir: path.join(raizWeb, 'public'),
  // No .env files: every build setting comes from the environment, read in vite-plugins/settings.js.
  envDir: false,
  define: {
    __AJUSTES__: JSON.stringify(ajustes.pagina),
    // A plain constant, so a build without a Firebase project drops the messaging library.
    __CON_PUSH__: JSON.stringify(Boolean(ajustes.firebase)),
  },
  plugins: [
    unirFragmentos(path.join(raizWeb, 'markup')),
    iconosUsados({ carpetaPaginas: raizWeb, paquete: path.join(modulos, '@fortawesome/fontawesome-free') }),
    cssDePaquetes(),
    tailwindcss(),
    trabajadorMensajeria({ firebase: ajustes.firebase, modulos, plantilla: path.join(raizWeb, 'src/workers/firebase-messaging-sw.js') }),
  ],
  build: {
    outDir: path.join(raizRepo, 'dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The chunk graph, which the page reads to fetch code that failed to arrive again under fresh
    // addresses (src/core/trozos.js).
    manifest: 'trozos.json',
    // Chunks fetched on first use are named by their feature folder or their package, so that
    // what a screen loads reads plainly in the network log and in the browser tests.
    rolldownOptions: {
      output: { chunkFileNames: (chunk) => `assets/${nombreDeTrozo(chunk)}-[hash].js` },
      // The time spent in plugins is known and wanted (the icon subsets, the joined markup):
      // the bundler's timing table would read as a warning on every build.
      checks: { bundlerTimings: false },
    },
  },
  server: { host: '127.0.0.1', port: 18470, strictPort: true },
  preview: { host: '127.0.0.1', port: 18470, strictPort: true, allowedHosts: ['tavelo.localhost'] },
});
