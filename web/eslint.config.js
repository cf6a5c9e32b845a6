// The page's lint: the recommended rules, errors only, run by scripts/test.sh (npm run lint).
// Each folder gets the globals of where its code runs: the browser for src/, the push
// workers for public/sw.js and src/workers/, Node for the build plugins and configurations,
// Node plus happy-dom's browser for the unit tests.
import js from '@eslint/js';
import globals from 'globals';

// Window properties that read like locals: a forgotten parameter named so would still run.
const GLOBALES_ENGANOSOS = ['event', 'name', 'status', 'length', 'top', 'parent', 'origin', 'opener'];

export default [
  js.configs.recommended,
  {
    linterOptions: {
      // A disable comment that silences nothing is an error, so none outlives its reason.
      reportUnusedDisableDirectives: 'error',
    },
    rules: {
      // Leaving fields out with `const { a, ...rest } = o` is how the code drops them.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // Beyond the recommended set, rules the code already keeps, each one a fault when broken.
      eqeqeq: ['error', 'smart'],
      'array-callback-return': 'error',
      'no-self-compare': 'error',
      'no-template-curly-in-string': 'error',
      'no-unmodified-loop-condition': 'error',
      'no-use-before-define': ['error', { functions: false, classes: false, variables: true }],
      'no-throw-literal': 'error',
      'no-eval': 'error',
      'no-implied-eval': 'error',
      'no-new-func': 'error',
    },
  },
  {
    files: ['src/**/*.js'],
    ignores: ['src/workers/**'],
    languageOptions: { globals: globals.browser },
    rules: {
      'no-restricted-globals': ['error', ...GLOBALES_ENGANOSOS],
    },
  },
  {
    // A step for later belongs to the session that set it: outside the core, timers go through
    // trasUnRato (core/encurso.js), which a sign-out or a switch of community cancels.
    files: ['src/**/*.js'],
    ignores: ['src/workers/**', 'src/core/**'],
    rules: {
      'no-restricted-globals': ['error', ...GLOBALES_ENGANOSOS, ...['setTimeout', 'setInterval', 'requestIdleCallback'].map((name) => ({
        name, message: 'Use trasUnRato (core/encurso.js): a timer belongs to the session that set it.',
      }))],
    },
  },
  {
    files: ['public/sw.js', 'src/workers/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: {
        ...globals.serviceworker,
        // Written in at build time (vite-plugins/messaging-worker.js), and the messaging
        // library's own worker build loaded through importScripts.
        __CONFIG_FIREBASE__: 'readonly',
        firebase: 'readonly',
      },
    },
  },
  {
    files: ['vite-plugins/**/*.js', '*.config.js'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['test/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      // Tests hold page source as text, `${...}` included.
      'no-template-curly-in-string': 'off',
    },
  },
];
