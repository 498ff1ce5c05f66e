import { afterEach, describe, expect, it, vi } from 'vitest';
import { installTranslationService, TranslationService } from '../foundation/i18n';
import { debounce, lazyTranslationFunction, sleep, yieldToEventLoop } from './widget';

afterEach(() => {
  vi.useRealTimers();
  installTranslationService(new TranslationService());
});

describe('timing helpers', () => {
  it('runs a debounced function once, 100 ms after the last call, with its arguments', () => {
    vi.useFakeTimers();
    const calls: number[] = [];
    const f = debounce((n: number) => calls.push(n));
    f(1);
    vi.advanceTimersByTime(60);
    f(2);
    vi.advanceTimersByTime(99);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual([2]);
  });

  it('sleeps and yields', async () => {
    vi.useFakeTimers();
    let done = false;
    void sleep(50).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(49);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    vi.useRealTimers();
    await expect(yieldToEventLoop()).resolves.toBeUndefined();
  });
});

describe('lazy translations', () => {
  it('bind to the service in force at every call', () => {
    const tr = lazyTranslationFunction('app', 'toolbar');
    expect(tr('undo', 'Undo')).toBe('Undo');
    class Table extends TranslationService {
      constructor() {
        super();
        this.table = { app: { 'toolbar/undo': { text: 'Rückgängig' } } };
      }
    }
    installTranslationService(new Table());
    expect(tr('undo', 'Undo')).toBe('Rückgängig');
  });
});
