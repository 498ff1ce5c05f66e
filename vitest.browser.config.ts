import { defineConfig } from 'vitest/config';

// Tests that drive Chromium through tests/browser/harness.ts. They run in Node;
// each test file launches its own browser, so only a few files run at once.
export default defineConfig({
  test: {
    include: ['ui/**/*.browser.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 60000,
    maxWorkers: 2,
  },
});
