import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'lib/**/*.test.ts', 'tools/**/*.test.ts'],
    exclude: ['**/node_modules/**', 'ui/**/*.browser.test.ts', 'tests/browser/**'],
    environment: 'node',
  },
});
