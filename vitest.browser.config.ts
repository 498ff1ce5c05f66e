import { defineConfig } from 'vitest/config';

// Tests that drive Chromium through tests/browser/harness.ts. They run in Node;
// each test file launches its own browser, so only a few files run at once.
export default defineConfig({
  test: {
    include: ['ui/**/*.browser.test.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    // Guards against a hung browser only; a busy machine slows every page many times over.
    testTimeout: 120000,
    hookTimeout: 180000,
    maxWorkers: 2,
    // A polled condition may take many times its usual second while the machine is busy; the
    // default of 1 s made tests fail by chance under load. Still far inside the test timeout.
    expect: { poll: { timeout: 30000 } },
  },
});
