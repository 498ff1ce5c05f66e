import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { OUTPUT, generate, roundConstants } from './gen-sha256-rounds.mjs';

const repoRoot = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');

describe('SHA-256 round generator', () => {
  it('derives the standard round constants', () => {
    const k = roundConstants().map((x) => (x >>> 0).toString(16).padStart(8, '0'));
    expect(k).toHaveLength(64);
    expect([k[0], k[1], k[15], k[16], k[62], k[63]]).toEqual([
      '428a2f98',
      '71374491',
      'c19bf174',
      'e49b69c1',
      'bef9a3f7',
      'c67178f2',
    ]);
  });

  it('wrote the checked-in rounds (run the script after changing it)', () => {
    expect(readFileSync(path.join(repoRoot, OUTPUT), 'utf8')).toBe(generate());
  });
});
