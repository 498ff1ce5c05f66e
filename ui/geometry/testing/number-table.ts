// Numbers for checking number writers against the engine's own conversions: edge values,
// halfway cases of every digit count with their neighbours, and random doubles of every
// mantissa over the sizes drawings have. Made from a fixed seed, so a failure names a value that
// fails again.

function generator(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** A double from random bits: any mantissa, either sign, a binary exponent in the range. */
function randomDouble(next: () => number, minExp: number, maxExp: number): number {
  const bytes = new DataView(new ArrayBuffer(8));
  const exp = 1023 + minExp + Math.floor(next() * (maxExp - minExp + 1));
  bytes.setUint32(0, ((next() < 0.5 ? 0x800 : 0) | exp) * 2 ** 20 + Math.floor(next() * 2 ** 20));
  bytes.setUint32(4, Math.floor(next() * 2 ** 32));
  return bytes.getFloat64(0);
}

export const EDGE_NUMBERS: readonly number[] = [
  0,
  -0,
  1,
  -1,
  0.5,
  -0.5,
  1.5,
  2.5,
  -2.5,
  0.05,
  0.005,
  1.005,
  -1.005,
  1.0005,
  8.345,
  8.335,
  0.125,
  0.375,
  1e-7,
  -1e-7,
  5e-324,
  -5e-324,
  2.2250738585072014e-308,
  0.1 + 0.2,
  1 / 3,
  -2 / 3,
  2 ** 31 - 1,
  2 ** 31,
  2 ** 31 + 0.5,
  2 ** 32,
  99999999.995,
  1e8 - 0.005,
  1e8,
  123456789.123456789,
  2 ** 50,
  2 ** 50 - 0.5,
  2 ** 53,
  2 ** 53 + 2,
  1e15,
  1e16,
  999999999999999.9,
  1e20,
  1e21,
  1.5e21,
  Number.MAX_SAFE_INTEGER,
  Number.MAX_VALUE,
  -Number.MAX_VALUE,
  NaN,
  Infinity,
  -Infinity,
  595.275590551181,
  841.8897637795276,
  72 / 25.4,
  0.13 * (72 / 25.4),
  1e-10,
  0.99999999999,
];

/** k + 1/2 in units of the last of `digits` decimals, for 0 to 10 digits, and the doubles beside them. */
export function halfwayNumbers(perDigitCount = 2000): { value: number; digits: number }[] {
  const next = generator(7);
  const out: { value: number; digits: number }[] = [];
  for (let d = 0; d <= 10; d++)
    for (let i = 0; i < perDigitCount; i++) {
      const k = Math.floor(next() * 10 ** Math.floor(next() * 12));
      const v = (k + 0.5) / 10 ** d;
      for (const value of [v, -v, v * (1 + 2 ** -52), v * (1 - 2 ** -53)])
        out.push({ value, digits: d });
    }
  return out;
}

/** Random doubles: any bits with a binary exponent from -30 to 60, then uniform decimals from 0.001 to 10^7. */
export function randomNumbers(bits = 100000, decimals = 50000): number[] {
  const next = generator(42);
  const out: number[] = [];
  for (let i = 0; i < bits; i++) out.push(randomDouble(next, -30, 60));
  for (let i = 0; i < decimals; i++) out.push((next() - 0.5) * 10 ** (next() * 10 - 3));
  return out;
}
