import { describe, expect, it, vi } from 'vitest';
import { makeVec2 } from './vec2';
import { CloseSegment, CubicSegment, LineSegment, QuadSegment } from './segments';
import { VectorPath, arcTo, cubicTo, quadTo, translatedPath } from './vector-path';
import { formatSvgNumber, parseSvgPathData, relativeShape, toSvgPathData, tokenizeNumbers } from './svg-path-data';

const v = makeVec2;

function unitSquare(): VectorPath {
  return new VectorPath()
    .moveTo(v(0, 0))
    .lineTo(v(1, 0))
    .lineTo(v(1, 1))
    .lineTo(v(0, 1))
    .lineTo(v(0, 0))
    .close();
}

describe('SVG path data writing', () => {
  it.each([
    [false, 'M0,0h1v1h-1z'],
    [true, 'M0,0H1V1H0z'],
  ])(
    'writes a closed unit square (absolute %s) without the line back to the start',
    (absolute, text) => {
      expect(toSvgPathData(unitSquare(), absolute)).toBe(text);
    },
  );

  it('writes curves and arcs with relative coordinates', () => {
    const p = new VectorPath().moveTo(v(1, 1));
    quadTo(p, v(2, 3), v(3, 1));
    cubicTo(p, v(4, 0), v(5, 2), v(6, 1));
    arcTo(p, 2, 1, 30, true, false, v(8, 1));
    expect(toSvgPathData(p)).toBe('M1,1q1,2 2,0c1,-1 2,1 3,0a2 1 30 1 0 2,0');
    expect(toSvgPathData(p, true)).toBe('M1,1Q2,3 3,1C4,0 5,2 6,1A2 1 30 1 0 8,1');
  });

  it.each([
    [1e-11, 10, '0'],
    [2.5, 3, '2.5'],
    [-1e-9, 10, '-0.000000001'],
    [100, 10, '100'],
    [1 / 3, 4, '0.3333'],
    [-0.00001, 3, '0'],
    [120, 0, '120'],
    [1200.5, 3, '1200.5'],
    [0.1 + 0.2, 10, '0.3'],
    [1.5e21, 2, '1.5e+21'],
  ])('formatSvgNumber(%s, %s) is %s', (n, digits, text) => {
    expect(formatSvgNumber(n, digits)).toBe(text);
  });
});

describe('SVG path data reading', () => {
  it.each([
    ['1.5.5', ['1.5', '.5']],
    ['10-5', ['10', '-5']],
    ['1e-3,2E+2 x7', ['1e-3', '2E+2', '7']],
  ])('tokenizes %s', (text, tokens) => {
    expect(tokenizeNumbers(text)).toEqual(tokens);
  });

  it.each([
    ['M1.5.5L-.5-.5', 'M1.5,0.5L-0.5,-0.5'],
    ['M0,0 1e2,5e-1', 'M0,0L100,0.5'],
    ['M0 0L3e 2', 'M0,0L3,2'],
    ['M0,0l+-5 +.5', 'M0,0L-5,0.5'],
    ['M0,0H5V-5h-1.v.5z', 'M0,0H5V-5H4V-4.5z'],
    ['M0,0a5 5 0 0 1 5,5a5,5,0,1,0,5-5', 'M0,0A5 5 0 0 1 5,5A5 5 0 1 0 10,0'],
    ['m1,1l2e+1-3E-1zm1,0h1', 'M1,1L21,0.7z M2,1H3'],
    ['  M 2 3 L 4 5 junk 6 7', 'M2,3L4,5L6,7'],
    ['M0,0Q1,1 2,0T4,0S5,1 6,0C7,1 8,1 9,0', 'M0,0Q1,1 2,0Q3,-1 4,0C4,0 5,1 6,0C7,1 8,1 9,0'],
  ])('reads the numbers of %s as the tokenizer splits them', (text, absolute) => {
    expect(toSvgPathData(parseSvgPathData(text), true)).toBe(absolute);
  });

  it('reads relative lines and a close', () => {
    const p = parseSvgPathData('M10 10 l5 0 0 5 z');
    expect(p.subPaths).toHaveLength(1);
    const segs = p.subPaths[0].segments;
    expect(segs.map((s) => s.kind)).toEqual(['line', 'line', 'close']);
    expect([segs[0].a, segs[0].b, segs[1].b, segs[2].b].map((q) => [q.x, q.y])).toEqual([
      [10, 10],
      [15, 10],
      [15, 15],
      [10, 10],
    ]);
  });

  it('reads extra pairs after a relative move as lines', () => {
    const p = parseSvgPathData('m1,1 2,2');
    const seg = p.subPaths[0].segments[0];
    expect(seg).toBeInstanceOf(LineSegment);
    expect([seg.a.x, seg.a.y, seg.b.x, seg.b.y]).toEqual([1, 1, 3, 3]);
  });

  it.each([
    ['M0 0 Q5 5 10 0 T20 0', [15, -5]],
    ['M0 0 C1 1 2 1 3 0 T6 0', [3, 0]],
  ])('reflects the control point of T in %s', (text, control) => {
    const segs = parseSvgPathData(text).subPaths[0].segments;
    const q = segs[1] as QuadSegment;
    expect(q).toBeInstanceOf(QuadSegment);
    expect([q.c.x, q.c.y]).toEqual(control);
  });

  it('reflects cubic controls for S and reads exponents inside numbers', () => {
    const segs = parseSvgPathData('M0,0C1,1 2,1 3,0S5e0,-1 6,0').subPaths[0].segments;
    const c = segs[1] as CubicSegment;
    expect([c.c1.x, c.c1.y, c.c2.x, c.c2.y]).toEqual([4, -1, 5, -1]);
  });

  it('reads arc flags and skips unknown leading text', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const p = parseSvgPathData('junk M0,0 A5 5 0 1 1 10,0');
    expect(log).toHaveBeenCalledWith(expect.stringMatching(/^unsupported /));
    log.mockRestore();
    const arc = p.subPaths[0].segments[0];
    expect(arc.kind).toBe('arc');
    // Sweep flag 1 turns towards positive angles: from angle pi down through 3pi/2.
    expect(arc.pointAt(0.5).y).toBeCloseTo(-5, 9);
  });

  it('round-trips random paths through the text form', () => {
    let seed = 7;
    const rnd = (): number => {
      seed = (seed * 16807) % 2147483647;
      return Math.round(((seed / 2147483647) * 200 - 100) * 1000) / 1000;
    };
    for (let k = 0; k < 20; k++) {
      const p = new VectorPath().moveTo(v(rnd(), rnd()));
      for (let i = 0; i < 6; i++) {
        const kind = i % 4;
        if (kind === 0) p.lineTo(v(rnd(), rnd()));
        else if (kind === 1) quadTo(p, v(rnd(), rnd()), v(rnd(), rnd()));
        else if (kind === 2) cubicTo(p, v(rnd(), rnd()), v(rnd(), rnd()), v(rnd(), rnd()));
        else arcTo(p, Math.abs(rnd()) + 1, Math.abs(rnd()) + 1, 20, false, true, v(rnd(), rnd()));
      }
      if (k % 2 === 0) p.close();
      for (const absolute of [false, true]) {
        const q = parseSvgPathData(toSvgPathData(p, absolute));
        const a = p.subPaths[0].segments;
        const b = q.subPaths[0].segments;
        expect(b.map((s) => s.kind)).toEqual(a.map((s) => s.kind));
        a.forEach((s, i) => {
          for (const t of [0, 0.3, 1]) {
            expect(b[i].pointAt(t).x).toBeCloseTo(s.pointAt(t).x, 4);
            expect(b[i].pointAt(t).y).toBeCloseTo(s.pointAt(t).y, 4);
          }
        });
        if (k % 2 === 0) expect(b[b.length - 1]).toBeInstanceOf(CloseSegment);
      }
    }
  });
});

describe('path data that draws one shape wherever it starts', () => {
  it.each([
    ['M12.5,-3h30v15h-30z', [12.5, -3, 'h30v15h-30z']],
    ['M 1e2,4 l 1,2 c 1,1 2,1 3,0 z m 5,0 q 1,1 2,0 a 5 5 0 1 1 10,0', [100, 4, 'l 1,2 c 1,1 2,1 3,0 z m 5,0 q 1,1 2,0 a 5 5 0 1 1 10,0']],
    ['M0,0h1.5e-3v1E2z', [0, 0, 'h1.5e-3v1E2z']],
    ['M0,0 L 5,5', null],
    ['M0,0h1V1z', null],
    ['M0,0 1,1', null],
    ['M0', null],
    ['m0,0h1v1z', null],
    [' M0,0h1', null],
    ['M0,0z', null],
    ['M0,0 m1,1', null],
    ['M0,0h1|v1', null],
  ] as const)('%s', (text, want) => {
    const got = relativeShape(text);
    expect(got && [got.x, got.y, got.rest]).toEqual(want);
    if (!got) return;
    // the rest drawn from the origin is the whole drawn from its first point
    const whole = parseSvgPathData(text);
    const moved = parseSvgPathData('M0,0' + got.rest);
    expect(toSvgPathData(moved, true)).toBe(toSvgPathData(translatedPath(whole, -got.x, -got.y), true));
  });
});
