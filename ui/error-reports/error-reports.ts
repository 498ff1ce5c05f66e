// Reports of uncaught errors of the interface layer. Every uncaught error is logged; the first
// three of a window are reported, later ones at most one per 10 s, so that an error repeating in
// a loop does not flood the server. Until a sender takes them to the account server, the reports
// wait in a bounded queue in memory.

/** The body of one report; members are present only when their values are not empty. */
export interface ExceptionReport {
  readonly pageUrl: string;
  readonly message?: string;
  /** The script's address. */
  readonly url?: string;
  readonly line?: number;
  readonly column?: number;
  /** The error itself, in a form that survives JSON. */
  readonly error?: unknown;
}

/** What the window's error event tells. */
export interface UncaughtError {
  readonly message?: unknown;
  readonly url?: unknown;
  readonly line?: unknown;
  readonly column?: unknown;
  readonly error?: unknown;
}

/** An error value as JSON can carry it: an Error by its name, message and stack. */
function jsonSafe(error: unknown): unknown {
  if (error instanceof Error) {
    const out: Record<string, string> = { name: error.name, message: error.message };
    if (error.stack) out.stack = error.stack;
    return out;
  }
  try {
    return JSON.parse(JSON.stringify(error)) as unknown;
  } catch {
    return String(error);
  }
}

export function exceptionReport(pageUrl: string, e: UncaughtError): ExceptionReport {
  const report: { -readonly [K in keyof ExceptionReport]: ExceptionReport[K] } = { pageUrl };
  if (typeof e.message === 'string' && e.message) report.message = e.message;
  if (typeof e.url === 'string' && e.url) report.url = e.url;
  if (typeof e.line === 'number' && e.line) report.line = e.line;
  if (typeof e.column === 'number' && e.column) report.column = e.column;
  if (e.error !== undefined && e.error !== null) {
    const error = jsonSafe(e.error);
    if (error !== undefined && error !== null) report.error = error;
  }
  return report;
}

/** The reports not yet sent, oldest first; past the limit the oldest give way. */
export class ExceptionReportQueue {
  private readonly reports: ExceptionReport[] = [];
  constructor(readonly limit = 50) {}

  push(report: ExceptionReport): void {
    this.reports.push(report);
    if (this.reports.length > this.limit) this.reports.splice(0, this.reports.length - this.limit);
  }

  /** The waiting reports, left in the queue. */
  pending(): readonly ExceptionReport[] {
    return [...this.reports];
  }

  /** The waiting reports, taken out of the queue (for the sender). */
  take(): ExceptionReport[] {
    return this.reports.splice(0, this.reports.length);
  }
}

/** This window's reports waiting for the account server. */
export const exceptionReports = new ExceptionReportQueue();

/** Hands a report on for the account server; never throws. */
export function sendExceptionReport(report: ExceptionReport, queue: ExceptionReportQueue = exceptionReports): void {
  try {
    queue.push(report);
  } catch {
    // a report that cannot be kept is lost; the error was logged already
  }
}

type Log = Pick<Console, 'error' | 'log'>;

/** The first this many errors of a window are always reported. */
const ALWAYS_REPORTED = 3;
/** Past them, at most one report in this time (ms). */
const REPORT_INTERVAL_MS = 10000;

export interface ErrorReporterOptions {
  /** The time in ms. */
  readonly now?: () => number;
  readonly send?: (report: ExceptionReport) => void;
  readonly log?: Log;
}

/** The uncaught-error handler of one window, with its own count. */
export class UncaughtErrorReporter {
  private count = 0;
  private lastSent: number | null = null;
  private readonly now: () => number;
  private readonly send: (report: ExceptionReport) => void;
  private readonly log: Log;

  constructor(
    private readonly pageUrl: () => string,
    options: ErrorReporterOptions = {},
  ) {
    this.now = options.now ?? (() => Date.now());
    this.send = options.send ?? ((r) => sendExceptionReport(r));
    this.log = options.log ?? console;
  }

  /** Logs the error and reports it unless errors come too thick. Never throws. */
  handle(e: UncaughtError): void {
    try {
      this.log.error(e.message, e.url, e.line, e.column, e.error);
      const before = this.count++;
      const now = this.now();
      if (before >= ALWAYS_REPORTED && this.lastSent !== null && now - this.lastSent < REPORT_INTERVAL_MS) {
        this.log.log('not sending error to server');
        return;
      }
      this.lastSent = now;
      this.send(exceptionReport(this.pageUrl(), e));
    } catch {
      // the handler of errors must not raise one of its own
    }
  }
}

/** The window's side of the handler: its error events and its address. */
export interface ErrorWindow {
  addEventListener(type: 'error', listener: (e: ErrorEvent) => void): void;
  removeEventListener(type: 'error', listener: (e: ErrorEvent) => void): void;
  readonly location: { readonly href: string };
}

/**
 * Reports this window's uncaught errors from now on; answers the function that stops it.
 * Errors of resources that failed to load do not reach a window listener of this kind (they do
 * not bubble), so only script errors are reported.
 */
export function installErrorReports(win: ErrorWindow, options: ErrorReporterOptions = {}): () => void {
  const reporter = new UncaughtErrorReporter(() => win.location.href, options);
  const listener = (e: ErrorEvent): void =>
    reporter.handle({ message: e.message, url: e.filename, line: e.lineno, column: e.colno, error: e.error });
  win.addEventListener('error', listener);
  return () => win.removeEventListener('error', listener);
}
