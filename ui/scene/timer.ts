// A stopwatch that keeps a histogram of its runs: 201 bins of 10 ms, the
// last one taking everything from 2,000 ms on.

export const TIMER_BINS = 201;
export const TIMER_BIN_MS = 10;

function defaultNow(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now();
}

export interface TimerStats {
  total: number;
  calls: number;
  average: number;
  median: number;
}

export class Timer {
  readonly id: string;
  startTime = 0;
  endTime = 0;
  total = 0;
  calls = 0;
  histogram = new Uint32Array(TIMER_BINS);
  private running = false;
  private readonly now: () => number;

  constructor(id = 'timer', now: () => number = defaultNow) {
    this.id = id;
    this.now = now;
  }
  start(): void {
    if (this.running) throw new Error('Timer is already running.');
    this.running = true;
    this.startTime = this.now();
  }
  /** The elapsed milliseconds of this run. */
  stop(): number {
    if (!this.running) throw new Error('Timer is not running.');
    this.running = false;
    this.endTime = this.now();
    const ms = this.endTime - this.startTime;
    this.total += ms;
    this.calls++;
    const bin = Math.min(TIMER_BINS - 1, Math.max(0, Math.floor(ms / TIMER_BIN_MS)));
    this.histogram[bin]++;
    return ms;
  }
  reset(): void {
    this.running = false;
    this.startTime = this.endTime = this.total = this.calls = 0;
    this.histogram.fill(0);
  }
  stats(): TimerStats {
    let median = -1;
    const half = Math.ceil(this.calls / 2);
    if (this.calls > 0) {
      let sum = 0;
      for (let i = 0; i < TIMER_BINS; i++) {
        sum += this.histogram[i];
        if (sum >= half) {
          median = TIMER_BIN_MS * i;
          break;
        }
      }
    }
    return {
      total: this.total,
      calls: this.calls,
      average: this.calls > 0 ? this.total / this.calls : 0,
      median,
    };
  }
  toString(): string {
    const s = this.stats();
    return (
      this.id +
      ' ' +
      s.total.toFixed(3) +
      'ms ' +
      s.calls +
      'calls ' +
      s.average.toFixed(3) +
      'avg(ms) ' +
      s.median.toFixed(3) +
      'median(ms)'
    );
  }
}
