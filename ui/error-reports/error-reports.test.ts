import { describe, expect, it } from 'vitest';
import {
  exceptionReport,
  ExceptionReportQueue,
  installErrorReports,
  sendExceptionReport,
  UncaughtErrorReporter,
  type ErrorWindow,
  type ExceptionReport,
} from './error-reports';

/** A reporter on a clock the test moves; what it sends and logs is kept. */
function reporterAt() {
  let time = 0;
  const sent: ExceptionReport[] = [];
  const logged: string[] = [];
  const reporter = new UncaughtErrorReporter(() => 'kolmo://app/index.html', {
    now: () => time,
    send: (r) => sent.push(r),
    log: { error: () => logged.push('error'), log: (m: string) => logged.push(m) },
  });
  const errorAt = (t: number, message = 'boom at ' + t) => {
    time = t;
    reporter.handle({ message, url: 'kolmo://app/kolmo.js', line: 3, column: 7, error: new TypeError(message) });
  };
  return { reporter, sent, logged, errorAt };
}

describe('uncaught errors', () => {
  it('five within one second: the first three are reported, the others only logged', () => {
    const { sent, logged, errorAt } = reporterAt();
    for (const t of [0, 200, 400, 600, 800]) errorAt(1000 + t);
    expect(sent.map((r) => r.message)).toEqual(['boom at 1000', 'boom at 1200', 'boom at 1400']);
    expect(logged).toEqual(['error', 'error', 'error', 'error', 'not sending error to server', 'error', 'not sending error to server']);
  });

  it('after many, one is reported again once 10 s passed since the last report', () => {
    const { sent, errorAt } = reporterAt();
    for (let t = 0; t < 20; t++) errorAt(t * 100);
    expect(sent).toHaveLength(3);
    // the last report went out at 200 ms
    errorAt(10199);
    expect(sent).toHaveLength(3);
    errorAt(10200);
    errorAt(10300);
    expect(sent.map((r) => r.message)).toEqual(['boom at 0', 'boom at 100', 'boom at 200', 'boom at 10200']);
    errorAt(10200 + 11000);
    expect(sent.at(-1)!.message).toBe('boom at 21200');
  });

  it('a failing logger or sender does not make the handler throw', () => {
    const reporter = new UncaughtErrorReporter(() => 'p', {
      send: () => {
        throw new Error('no');
      },
      log: {
        error: () => {
          throw new Error('no');
        },
        log: () => {},
      },
    });
    expect(() => reporter.handle({ message: 'x' })).not.toThrow();
  });
});

describe('the report', () => {
  it('carries only the values that are not empty, the error in a form JSON keeps', () => {
    const error = new RangeError('out of range');
    const full = exceptionReport('kolmo://app/', { message: 'Uncaught RangeError', url: 'kolmo://app/kolmo.js', line: 12, column: 4, error });
    expect(JSON.parse(JSON.stringify(full))).toEqual({
      pageUrl: 'kolmo://app/',
      message: 'Uncaught RangeError',
      url: 'kolmo://app/kolmo.js',
      line: 12,
      column: 4,
      error: { name: 'RangeError', message: 'out of range', stack: error.stack },
    });
    expect(exceptionReport('kolmo://app/', { message: '', url: '', line: 0, column: 0, error: null })).toEqual({ pageUrl: 'kolmo://app/' });
    // a thrown value that is no Error
    expect(exceptionReport('p', { message: 'Script error.', error: { code: 5 } }).error).toEqual({ code: 5 });
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect(exceptionReport('p', { error: circular }).error).toBe('[object Object]');
  });
});

describe('the queue of reports', () => {
  it('keeps the last fifty until they are taken', () => {
    const queue = new ExceptionReportQueue();
    for (let i = 0; i < 60; i++) sendExceptionReport({ pageUrl: 'p', message: 'm' + i }, queue);
    const pending = queue.pending().map((r) => r.message);
    expect(pending).toHaveLength(50);
    expect([pending[0], pending.at(-1)]).toEqual(['m10', 'm59']);
    expect(queue.take()).toHaveLength(50);
    expect(queue.pending()).toEqual([]);
  });
});

describe('installed on a window', () => {
  it('reports the error events with the page address until it is stopped', () => {
    const listeners = new Set<(e: ErrorEvent) => void>();
    const win: ErrorWindow = {
      addEventListener: (_, l) => listeners.add(l),
      removeEventListener: (_, l) => listeners.delete(l),
      location: { href: 'kolmo://app/index.html' },
    };
    const sent: ExceptionReport[] = [];
    const stop = installErrorReports(win, { send: (r) => sent.push(r), log: { error: () => {}, log: () => {} } });
    const fire = (message: string) => {
      for (const l of listeners) l({ message, filename: 'kolmo://app/kolmo.js', lineno: 1, colno: 2, error: undefined } as ErrorEvent);
    };
    fire('first');
    stop();
    fire('second');
    expect(sent).toEqual([{ pageUrl: 'kolmo://app/index.html', message: 'first', url: 'kolmo://app/kolmo.js', line: 1, column: 2 }]);
  });
});
