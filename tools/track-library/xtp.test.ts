import { describe, expect, it } from 'vitest';
import { convertArticle, parseXtp } from './xtp';

// A left switch written by hand in the parameter files' form: 10 in straight, an arc of 20 in radius turning 15° left.
const a = (15 * Math.PI) / 180;
const ex = 20 * Math.sin(a);
const ey = 20 * (1 - Math.cos(a));
const block = [
  'TURNOUT HO "Maker\tLeft switch 10"" test\tT-1"',
  '\tP "Normal" 1',
  '\tP "Reverse" 2',
  '\tE 0.000000 0.000000 270.000000',
  '\tE 10.000000 0.000000 90.000000',
  `\tE ${ex.toFixed(6)} ${ey.toFixed(6)} 75.000000`,
  '\tS 0 0.000000 0.000000 0.000000 10.000000 0.000000',
  '\tC 0 0.000000 -20.000000 0.000000 20.000000 165.000000 15.000000',
  '\tEND',
].join('\n');

describe('the parameter file reader', () => {
  it('reads an article in millimetres with our headings and lays its routes from its segments', () => {
    const [art] = parseXtp(block);
    expect(art.article).toBe('T-1');
    expect(art.description).toBe('Left switch 10" test');
    expect(art.ends[1].x).toBeCloseTo(254, 9);
    const r = convertArticle(art, 'X');
    if (!('ok' in r)) throw new Error(r.left);
    const d = r.ok.article as { kind: string; type: string; subtype: string; routes: { steps: unknown[] }[] };
    expect([d.kind, d.type, d.subtype]).toEqual(['routes', 'switch', 'left']);
    expect(d.routes[1].steps).toEqual([{ r: 508, a: 15 }]);
    expect(r.ok.poses.c2[2]).toBeCloseTo(15, 4);
    expect(r.ok.poses.c2[0]).toBeCloseTo(ex * 25.4, 3);
  });

  it('leaves out an article whose segments miss its end points', () => {
    const bent = block.replace('E 10.000000 0.000000 90.000000', 'E 10.010000 0.000000 90.000000');
    const r = convertArticle(parseXtp(bent)[0], 'X');
    expect('left' in r && r.left).toMatch(/disagree/);
  });
});
