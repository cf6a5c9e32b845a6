import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { ajustesDeCompilacion } from './vite-plugins/settings.js';

const raizWeb = path.dirname(fileURLToPath(import.meta.url));

export default defineConfig({
  root: raizWeb,
  define: {
    __AJUSTES__: JSON.stringify(ajustesDeCompilacion({}).pagina),
    __CON_PUSH__: 'false',
  },
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.js'],
    // No request leaves a unit, and what the page writes to the console fails the test unless the
    // test takes it: a passing run prints nothing but the results.
    setupFiles: ['test/setup.js'],
    // A busy machine (builds, browsers beside the run) stretches a few DOM-heavy cases past the
    // default 5 s; the deadline is for hangs, not for speed.
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
