import { describe, expect, it } from 'vitest';
import { convertArticle, parseXtp, withNumberFromName } from './xtp';
import { poseDifference, type EndPose } from './xtp-compare';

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

  it.each([
    { name: 'Long Crossing SLE-794BH', article: 'SLE-794BH', rest: 'Long Crossing' },
    { name: 'Straight 11.02 280mm 1012/1093', article: '1012/1093', rest: 'Straight 11.02 280mm' },
    { name: 'Straight 30', article: '', rest: 'Straight 30' },
    { name: 'Old 325 Droite', article: '', rest: 'Old 325 Droite' },
    { name: 'S45.5 (incl w/20-320)', article: '', rest: 'S45.5 (incl w/20-320)' },
  ])('takes the number of an unnumbered article from the end of its name: $name', ({ name, article, rest }) => {
    const [art] = parseXtp(block.replace('T-1"', '"').replace('Left switch 10"" test', name));
    expect(art.article).toBe('');
    const got = withNumberFromName(art);
    expect([got.article, got.description]).toEqual([article, rest]);
  });

  it('leaves out an article whose segments miss its end points', () => {
    const bent = block.replace('E 10.000000 0.000000 90.000000', 'E 10.010000 0.000000 90.000000');
    const r = convertArticle(parseXtp(bent)[0], 'X');
    expect('left' in r && r.left).toMatch(/disagree/);
  });
});

describe('the comparison with the other source', () => {
  const r = (d: number): number => (d * Math.PI) / 180;
  /** The far end of an arc from the origin, turning left (sign 1) or right (-1), starting `y0` to the side. */
  const arcEnd = (radius: number, angle: number, sign = 1, y0 = 0): EndPose => [radius * Math.sin(r(angle)), y0 + sign * radius * (1 - Math.cos(r(angle))), sign * angle];
  // Our double-track curve: the inner track R 381 mm from c0 turning left, the outer R 414 mm from c2, 33 mm to its right.
  const doubleCurve: EndPose[] = [[0, 0, 180], arcEnd(381, 45), [0, -33, 180], arcEnd(414, 45, 1, -33)];
  // The other source draws it from the outer track, turning right.
  const fromOuter: EndPose[] = [[0, 0, 180], arcEnd(414, 45, -1), [0, -33, -180], arcEnd(381, 45, -1, -33)];
  const straight: EndPose[] = [[0, 0, 180], [180, 0, 0]];
  const curve: EndPose[] = [[0, 0, 180], arcEnd(360, 30)];
  const switchLeft: EndPose[] = [[0, 0, 180], [180, 0, 0], arcEnd(360, 30)];
  const switchRight: EndPose[] = [[0, 0, 180], [180, 0, 0], arcEnd(360, 30, -1)];

  it.each([
    { name: 'a double-track curve drawn from its other track', ours: doubleCurve, theirs: fromOuter, mirrored: true, mm: 0, deg: 0 },
    { name: 'a curve drawn from its other end', ours: curve, theirs: [[0, 0, 180], arcEnd(360, 30, -1)], mirrored: false, mm: 0, deg: 0 },
    { name: 'a straight where the other source has a curve under its number', ours: straight, theirs: curve, mirrored: true, mm: 48.23, deg: 30 },
    { name: 'a left switch where the other source has the right one', ours: switchLeft, theirs: switchRight, mirrored: false, mm: 48.23, deg: 30 },
  ] as { name: string; ours: EndPose[]; theirs: EndPose[]; mirrored: boolean; mm: number; deg: number }[])('puts $name $mm mm and $deg° apart', ({ ours, theirs, mirrored, mm, deg }) => {
    const d = poseDifference(ours, theirs, mirrored);
    expect(d.mm).toBeCloseTo(mm, 2);
    expect(d.deg).toBeCloseTo(deg, 3);
  });
});
