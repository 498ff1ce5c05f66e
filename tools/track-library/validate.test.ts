import { describe, expect, it } from 'vitest';
import { readZvl } from '../../ui/document/zvl';
import { buildLibrary, buildModule, type SystemDescription } from './generate';
import { validateLibrary, validateModule } from './validate';
import { decodeCp1252, encodeCp1252 } from '../../ui/document/cp1252';
import { ModuleRecord, readModule } from '../../ui/modules/module-record';

const base: SystemDescription = {
  name: 'Test system',
  maker: 'Test maker',
  source: 'a test table',
  scale: 87,
  system: 'HO',
  tracksize: 16.5,
  bedding: 30,
  roadbed: false,
  trackMaterial: 'nickel_silver',
  spacing: 54.5,
  straights: [{ id: 'G200', length: 200 }],
  curves: [
    { radius: 400, angles: [30], id: 'R400-{a}°' },
    { radius: 800, angles: [15], id: 'R800-{a}°' },
  ],
  switchPairs: [{ left: 'WL', right: 'WR', length: 200, radius: 800, angle: 15, counterCurve: 'R800-15°' }],
  closure: { circle: ['R400-30°'], spacing: [{ switch: 'WL', counterCurve: 'R800-15°', tolerance: 0.1 }] },
};

/** The problems of a system, optionally after editing its module file's text. */
function problemsOf(d: SystemDescription, edit?: (text: string) => string): string[] {
  const lib = buildLibrary([d]);
  let bytes = lib.files.get(lib.moduleFiles.get(d.name)!)!;
  let module = buildModule(d);
  if (edit) {
    const text = edit(decodeCp1252(bytes));
    bytes = encodeCp1252(text);
    module = readModule(new ModuleRecord(d.name), readZvl(text)!);
  }
  return validateModule(d, module, bytes).problems;
}

describe('the track library validator', () => {
  it('passes a consistent system', () => {
    expect(problemsOf(base)).toEqual([]);
  });

  it.each([
    {
      name: 'a mirror pair that is no mirror image',
      edit: { ...base, switchPairs: [], pieces: [{ kind: 'switch', id: 'WL', mirror: 'WR', side: 'left', length: 200, radius: 800, angle: 15 }, { kind: 'switch', id: 'WR', mirror: 'WL', side: 'left', length: 200, radius: 800, angle: 15 }] },
      expect: 'WL: WR is not its mirror image',
    },
    {
      name: 'a counter-curve of other figures',
      edit: { ...base, switchPairs: [{ left: 'WL', right: 'WR', length: 200, radius: 800, angle: 15, counterCurve: 'R400-30°' }] },
      expect: 'WL: counter-curve R400-30° differs from the diverging route',
    },
    {
      name: 'a spacing the switch does not give',
      edit: { ...base, spacing: 70 },
      expect: 'Test system: WL + R800-15° gives',
    },
    {
      name: 'a circle that does not close',
      edit: { ...base, curves: [{ radius: 400, angles: [31], id: 'R400-{a}°' }, { radius: 800, angles: [15], id: 'R800-{a}°' }], closure: { circle: ['R400-31°'] } },
      expect: 'Test system: a circle of R400-31° is',
    },
  ] as { name: string; edit: SystemDescription; expect: string }[])('reports $name', ({ edit, expect: text }) => {
    expect(problemsOf(edit).some((p) => p.includes(text))).toBe(true);
  });

  it('reports a connector moved off its route end and a curve turning right', () => {
    const moved = problemsOf(base, (t) => t.replace('<Connector name="c1" pos="200,0,0"/>', '<Connector name="c1" pos="200.02,0,0"/>'));
    expect(moved).toContain('G200: route p0: ends 0.0200 mm from c1');
    const right = problemsOf(base, (t) => t.replace(/(<Rail name="R400-30°"[\s\S]*?<Connector name="c1" pos="[^,]+,0,)([^"]+)"/, '$1-$2"'));
    expect(right).toContain('R400-30°: does not turn left from c0');
  });

  it('asks for a piece id with a degree sign somewhere in the library', () => {
    const d = { ...base, curves: [{ radius: 400, angles: [30], id: 'R400-{a}' }, { radius: 800, angles: [15], id: 'R800-{a}' }], switchPairs: [], closure: {} };
    expect(validateLibrary([{ description: d, module: buildModule(d), bytes: null }]).problems).toEqual(['no piece id contains "°"']);
  });
});
