// Counts what one pointer phase or command caused (full scene updates,
// selection-layer updates, frames asked for), to spot phases that update the
// scene more than once; a phase started inside another is traced.

export class PhaseMonitor {
  private phase: string | null = null;
  full = 0;
  selection = 0;
  draws = 0;
  begin(name: string): boolean {
    if (this.phase !== null) {
      console.trace('VectorEditor: ' + name + ' started inside ' + this.phase);
      return false;
    }
    this.phase = name;
    this.full = this.selection = this.draws = 0;
    return true;
  }
  end(): void {
    if (this.phase === null) return;
    if (this.full > 1 || this.selection > 1 || this.draws > 1)
      console.log('VectorEditor: ' + this.phase + ' caused ' + this.full + ' full updates, ' + this.selection + ' selection updates, ' + this.draws + ' draws');
    this.phase = null;
  }
  /** Runs fn as one phase (inside another it just runs). */
  run<T>(name: string, fn: () => T): T {
    const own = this.begin(name);
    try {
      return fn();
    } finally {
      if (own) this.end();
    }
  }
}
