// Polynomials with coefficients lowest power first.

export class Polynomial {
  coefficients: number[];
  constructor(coefficients: readonly number[] = []) {
    this.coefficients = coefficients.slice();
  }
  evaluate(x: number): number {
    // Horner's scheme from the highest power down.
    let r = 0;
    const c = this.coefficients;
    for (let i = c.length - 1; i >= 0; i--) r = r * x + c[i];
    return r;
  }
  add(p: Polynomial): Polynomial {
    return combine(this, p, 1);
  }
  subtract(p: Polynomial): Polynomial {
    return combine(this, p, -1);
  }
  multiply(p: Polynomial): Polynomial {
    const a = this.coefficients;
    const b = p.coefficients;
    if (a.length === 0 || b.length === 0) return new Polynomial([]);
    const r = new Array<number>(a.length + b.length - 1).fill(0);
    for (let i = 0; i < a.length; i++) for (let j = 0; j < b.length; j++) r[i + j] += a[i] * b[j];
    return new Polynomial(r);
  }
  /** Every coefficient divided by the one of the highest power that is not zero. */
  normalize(): Polynomial {
    const c = this.coefficients;
    let i = c.length - 1;
    while (i >= 0 && c[i] === 0) i--;
    if (i < 0) return new Polynomial(c);
    const h = c[i];
    return new Polynomial(c.map((v) => v / h));
  }
  /** Diagnostic text such as "3x^2 - 2x + 1". */
  toString(variable = 'x'): string {
    let text = '';
    const c = this.coefficients;
    for (let i = c.length - 1; i >= 0; i--) {
      const v = c[i];
      if (v === 0 || Number.isNaN(v)) continue;
      const abs = Math.abs(v);
      let term = abs === 1 && i > 0 ? '' : String(abs);
      if (i > 0) term += variable;
      if (i > 1) term += '^' + i;
      if (text === '') text = v < 0 ? ' - ' + term : term;
      else text += (v < 0 ? ' - ' : ' + ') + term;
    }
    return text === '' ? '0' : text;
  }
}

function combine(a: Polynomial, b: Polynomial, sign: number): Polynomial {
  const n = Math.max(a.coefficients.length, b.coefficients.length);
  const r = new Array<number>(n);
  for (let i = 0; i < n; i++) r[i] = (a.coefficients[i] ?? 0) + sign * (b.coefficients[i] ?? 0);
  return new Polynomial(r);
}

/** Derivative; [0] for a constant. */
export function polynomialDerivative(p: Polynomial): Polynomial {
  const c = p.coefficients;
  if (c.length <= 1) return new Polynomial([0]);
  const r = new Array<number>(c.length - 1);
  for (let i = 1; i < c.length; i++) r[i - 1] = c[i] * i;
  return new Polynomial(r);
}
