import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'lib/**/*.test.ts', 'tools/**/*.test.ts'],
    exclude: ['**/node_modules/**', 'ui/**/*.browser.test.ts', 'tests/browser/**'],
    environment: 'node',
    // Only a guard against a hung test: the heavier suites (the mesh engine's fixtures, the
    // large documents) take many times their usual time while the machine is busy.
    testTimeout: 120000,
    hookTimeout: 120000,
  },
});
