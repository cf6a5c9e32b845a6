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
  },
});
