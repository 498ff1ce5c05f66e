// Smoothing of sampled profiles: rate limits and box filters over evenly spaced samples.

function limitOpen(values: number[], maxDiff: number): number[] {
  const out = values.slice();
  for (let sweep = 0; sweep < 8; sweep++) {
    let changed = false;
    for (let i = 1; i < out.length; i++) {
      if (out[i] > out[i - 1] + maxDiff) {
        out[i] = out[i - 1] + maxDiff;
        changed = true;
      } else if (out[i] < out[i - 1] - maxDiff) {
        out[i] = out[i - 1] - maxDiff;
        changed = true;
      }
    }
    for (let i = out.length - 2; i >= 0; i--) {
      if (out[i] > out[i + 1] + maxDiff) {
        out[i] = out[i + 1] + maxDiff;
        changed = true;
      } else if (out[i] < out[i + 1] - maxDiff) {
        out[i] = out[i + 1] - maxDiff;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return out;
}

function limitClosed(values: number[], maxDiff: number): number[] {
  const pass = (w: number): number[] => {
    const out: number[] = [];
    let prev = w;
    for (const x of values) {
      prev = Math.min(prev + maxDiff, Math.max(prev - maxDiff, x));
      out.push(prev);
    }
    return out;
  };
  let lo = Math.min(...values);
  let hi = Math.max(...values);
  for (let i = 0; i < 64; i++) {
    const w = (lo + hi) / 2;
    const out = pass(w);
    if (out[out.length - 1] < w) hi = w;
    else lo = w;
  }
  return pass((lo + hi) / 2);
}

export function limitSlope(
  values: number[],
  maxSlope: number,
  step: number,
  wrap = false,
): number[] {
  if (values.length < 2 || !(maxSlope > 0) || !(step > 0)) return values.slice();
  const maxDiff = maxSlope * step;
  const run = wrap ? limitClosed : limitOpen;
  const fwd = run(values, maxDiff);
  const bwd = run(values.slice().reverse(), maxDiff).reverse();
  return fwd.map((x, i) => (x + bwd[i]) / 2);
}

export function boxFilter(values: number[], step: number, width: number, wrap = false): number[] {
  const n = values.length;
  const h = Math.floor(width / Math.max(1e-9, step) / 2);
  if (h < 1 || n === 0) return values.slice();
  const at = (i: number): number => {
    if (wrap) return values[((i % n) + n) % n];
    if (i < 0) return -i >= n ? values[n - 1] : values[-i];
    if (i >= n) {
      const j = 2 * (n - 1) - i;
      return j < 0 ? values[0] : values[j];
    }
    return values[i];
  };
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    let s = 0;
    for (let k = -h; k <= h; k++) s += at(i + k);
    out.push(s / (2 * h + 1));
  }
  return out;
}

export function smoothTwice(values: number[], step: number, width: number, wrap = false): number[] {
  return boxFilter(boxFilter(values, step, width, wrap), step, width, wrap);
}
