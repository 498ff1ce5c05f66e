import { describe, expect, it, vi } from 'vitest';
import { worldTransform } from '../document/element';
import { appSettings, SettingOption } from '../foundation/settings';
import { formatLength } from '../foundation/units';
import type { Box3 } from '../geometry/box';
import { matrix4Identity, matrix4Scaling } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import {
  defaultParagraphStyle,
  richTextFromString,
  RichText,
  type TextAlignment,
} from '../text/rich-text';
import { Compass, compassReadout } from './compass';
import {
  arrowPlacement,
  dimensionDrawing,
  foldAngle,
  labelDirection,
  type DimensionStyle,
  type LabelOrient,
} from './dimension-geometry';
import { DIMENSION_PARAMETERS, DimensionLine, newDimensionLine } from './dimension-line';
import { Guideline } from '../document/guideline';
import { DEFAULT_LENGTH_UNIT_SETTING, formatAngleDegrees, formatLengthDefaultUnit } from './length-format';
import type { Path } from './path';
import {
  elementsContext,
  elementsModel,
  fromText,
  RecordingBackend,
  roundTrip,
  toText,
} from './testing/elements-fixture';
import { TextRect } from './text-rect';

const STYLE: DimensionStyle = {
  measureType: 'length',
  labelOffset: 0,
  indicator: 'arrows',
  indicatorSize: 6,
  gap: 2,
  extensionLength: 10,
  arrowPlacement: 'auto',
  labelAlign: 'center',
  labelOrient: 'along',
  displayModelScale: true,
  showRadius: false,
  reverseLabelDirection: false,
  textHeight: 5,
};

/** A length or angle drawing at plan scale 1 with a label 10 wide. */
function drawing(a: Vec3, b: Vec3, style: Partial<DimensionStyle> = {}, m: Vec3 | null = null) {
  return dimensionDrawing({
    transform: matrix4Identity(),
    a,
    b,
    m,
    style: { ...STYLE, ...style },
    planScale: 1,
    annotationScale: 1,
    measure: () => ({ width: 10, height: 5 }),
    formatLength: (mm) => String(mm),
  });
}

describe('annotation files', () => {
  it.each([
    [
      'a linked dimension line',
      '<DimensionLine id="4" posA="0,0,0" posB="8700,0,0"><parameters><s id="labelOrient" value="across"/></parameters><LinkRef id="a" toElementId="1" toLinkId="0,0,end" linkType="soft"/><LinkRef id="b" toElementId="2" toLinkId="0,0,start" linkType="soft"/></DimensionLine>',
    ],
    [
      'an angle at a vertex',
      '<DimensionLine id="5" posA="10,0,0" posB="0,10,0" posM="0,0,0"><parameters><s id="measureType" value="angle"/></parameters></DimensionLine>',
    ],
    [
      'a compass',
      '<Compass id="6" pos="10,20,0"><parameters><b id="showPosition" value="true"/><s id="needle" value="bar"/></parameters></Compass>',
    ],
    [
      'a horizontal guideline',
      '<Guideline id="7" color="00ff00" offset="-35.5" horizontal="true"/>',
    ],
    [
      'a text box',
      '<TextRect id="8" width="60" height="20" line-width="0.5" size-mode="fixedSize" color="ff0000" fillcolor="ffffff"/>',
    ],
  ])('%s reads back as it was written', (_name, text) => {
    const r = roundTrip(text, elementsContext());
    expect(r.second).toBe(r.first);
  });

  it('keeps the points, the links and the parameters of a dimension line', () => {
    const d = roundTrip(
      '<DimensionLine id="4" posA="1,2,0" posB="8700,0,0" posM="5,5,0"><LinkRef id="b" toElementId="2" toLinkId="c1" linkType="soft"/></DimensionLine>',
      elementsContext(),
    ).element as DimensionLine;
    expect([d.a, d.b, d.m]).toEqual([new Vec3(1, 2, 0), new Vec3(8700, 0, 0), new Vec3(5, 5, 0)]);
    expect(d.links.get('b')!.other).toEqual({ eid: '2', lid: 'c1' });
    // Missing parameters take their defaults when the element is read.
    expect(d.parameters.getFloat('indicatorSize')).toBe(6);
    expect(d.parameters.getString('indicator', '')).toBe('arrows');
  });

  it('gives a copy of a dimension line its own parameters, changed and default ones alike', () => {
    const d = newDimensionLine(new Vec3(0, 0, 0), new Vec3(100, 0, 0));
    d.parameters.set('indicatorSize', 'f', 9);
    d.parameters.values.delete('indicator');
    const c = d.clone();
    expect(toText(c)).toBe(toText(d));
    expect(c.parameters.getFloat('indicatorSize')).toBe(9);
    expect(c.parameters.has('indicator')).toBe(false);
    c.parameters.set('indicatorSize', 'f', 4);
    expect(d.parameters.getFloat('indicatorSize')).toBe(9);
    // Made afresh, not copied, it takes every default.
    expect(new DimensionLine().parameters.getString('indicator', '')).toBe('arrows');
  });

  it('turns the linked poses of older dimension lines into points and links', () => {
    const d = fromText(
      '<DimensionLine id="4"><parameters><linkedPose id="a" value="0,0,0;1,0,0;0,0,1" elementId="1" linkId="c0"/><linkedPose id="b" value="300,0,0;1,0,0;0,0,1" elementId="2" linkId="c1"/></parameters></DimensionLine>',
      elementsContext(),
    ) as DimensionLine;
    expect(d.b).toEqual(new Vec3(300, 0, 0));
    expect(d.links.get('a')!.other).toEqual({ eid: '1', lid: 'c0' });
    expect(d.links.get('b')!.other).toEqual({ eid: '2', lid: 'c1' });
    const written = toText(d);
    expect(written).not.toContain('linkedPose');
    expect(written).toContain('posB="300,0,0"');
  });

  it('keeps the declared parameters of a dimension line first and in their order when the file has them out of order, with gaps and others among them', () => {
    const d = fromText(
      '<DimensionLine id="2"><parameters><f id="extra" value="1"/><f id="gap" value="7"/><s id="measureType" value="angle"/><s id="zzz" value="q"/><b id="showRadius" value="true"/></parameters></DimensionLine>',
      elementsContext(),
    ) as DimensionLine;
    expect([...d.parameters.values.keys()]).toEqual([...DIMENSION_PARAMETERS.map((p) => p.name), 'extra', 'zzz']);
    expect([d.parameters.getFloat('gap'), d.parameters.getFloat('indicatorSize'), d.parameters.getString('measureType')]).toEqual([7, 6, 'angle']);
  });

  it('reads a guideline without "horizontal" as vertical and an unknown size mode as unlimited', () => {
    const g = fromText('<Guideline id="1" offset="20"/>', elementsContext()) as Guideline;
    expect(g.horizontal).toBe(false);
    expect(g.color.toHex(true)).toBe('ff0000');
    expect(toText(g)).not.toContain('horizontal');
    const t = fromText('<TextRect id="2" size-mode="grow"/>', elementsContext()) as TextRect;
    expect(t.sizeMode).toBe('unlimited');
    expect([t.width, t.height]).toEqual([100, 30]);
  });

  it('keeps the rich text of a text box through a file', () => {
    const context = elementsContext();
    const t = fromText('<TextRect id="2"/>', context) as TextRect;
    t.parameters.setText('text', richTextFromString('Bahnhof Nord'));
    expect((fromText(toText(t), context) as TextRect).text().plainText()).toBe('Bahnhof Nord');
  });
});

describe('dimension line labels', () => {
  it('labels 100 mm of a plan at 1:87 with the real-world 8700 mm when the model scale is off', () => {
    const d = newDimensionLine(new Vec3(0, 0, 0), new Vec3(8700, 0, 0));
    d.context = elementsContext({ planScale: 87 });
    expect(d.drawing().value).toBeCloseTo(100, 9);
    expect(d.drawing().label.text).toBe(formatLengthDefaultUnit(100));
    d.parameters.setBoolParameter('displayModelScale', false);
    expect(d.drawing().label.text).toBe(formatLengthDefaultUnit(8700));
    expect(d.drawing().label.text).toBe(formatLength(8700, 'mm'));
  });

  it('reads its label in the unit chosen for lengths, also after it was drawn', () => {
    const added = !appSettings.options.has(DEFAULT_LENGTH_UNIT_SETTING);
    if (added) appSettings.register(new SettingOption('SINGLESELECT', DEFAULT_LENGTH_UNIT_SETTING).withDefault('mm'));
    const was = appSettings.values.get(DEFAULT_LENGTH_UNIT_SETTING);
    try {
      const d = newDimensionLine(new Vec3(0, 0, 0), new Vec3(8700, 0, 0));
      d.context = elementsContext({ planScale: 87 });
      appSettings.values.set(DEFAULT_LENGTH_UNIT_SETTING, 'mm');
      expect(d.drawing().label.text).toBe(formatLength(100, 'mm'));
      appSettings.values.set(DEFAULT_LENGTH_UNIT_SETTING, 'cm');
      expect(d.drawing().label.text).toBe(formatLength(100, 'cm'));
    } finally {
      if (was === undefined) appSettings.values.delete(DEFAULT_LENGTH_UNIT_SETTING);
      else appSettings.values.set(DEFAULT_LENGTH_UNIT_SETTING, was);
      if (added) appSettings.options.delete(DEFAULT_LENGTH_UNIT_SETTING);
    }
  });

  // t = 6, label width 10: arrows go outside below 7t + 10, the label below t + 10.
  it.each([
    [60, false, false],
    [52, false, false],
    [51.9, true, false],
    [16, true, false],
    [15.9, true, true],
  ])(
    'places arrows and label of a %s mm dimension (outside: arrows %s, label %s)',
    (length, arrows, label) => {
      expect(arrowPlacement('auto', length, 6, 10)).toEqual({
        arrowsOutside: arrows,
        labelOutside: label,
      });
    },
  );

  it('draws outside arrows with tails and an outside label with a leader', () => {
    const d = drawing(new Vec3(0, 0, 0), new Vec3(12, 0, 0));
    expect(d.arrowsOutside).toBe(true);
    expect(d.label.outside).toBe(true);
    // h = gap + extension = 12, t = 6
    expect([d.label.x, d.label.y]).toEqual([12 + 9 + 5, 12 + 3 + 6]);
    const starts = d.strokes.subPaths.map((s) => [
      s.segments[0]!.a.x,
      s.segments[0]!.a.y,
      s.segments.at(-1)!.b.x,
      s.segments.at(-1)!.b.y,
    ]);
    expect(starts).toContainEqual([-12, 12, -18, 12]);
    expect(starts).toContainEqual([24, 12, 30, 12]);
    expect(starts).toContainEqual([12, 15, 18, 21]);
    // Each outside arrow points inwards with its tip on the end.
    expect(d.arrows.subPaths.map((s) => [s.segments[0]!.a.x, s.segments[0]!.b.x])).toEqual([
      [0, -12],
      [12, 24],
    ]);
  });

  it('breaks the line around a centred label between inside arrows', () => {
    const d = drawing(new Vec3(0, 0, 0), new Vec3(100, 0, 0));
    expect(d.arrowsOutside).toBe(false);
    const atHeight = d.strokes.subPaths.filter(
      (s) => s.segments[0]!.a.y === 12 && s.segments.at(-1)!.b.y === 12,
    );
    expect(atHeight.map((s) => [s.segments[0]!.a.x, s.segments.at(-1)!.b.x])).toEqual([
      [12, 42],
      [58, 88],
    ]);
    expect([d.label.x, d.label.y, d.label.angle]).toEqual([50, 12, 0]);
  });

  it('folds angles into (-pi/2, pi/2]', () => {
    const cases: [number, number][] = [
      [0, 0],
      [Math.PI / 2, Math.PI / 2],
      [-Math.PI / 2, Math.PI / 2],
      [Math.PI, 0],
      [(3 * Math.PI) / 4, -Math.PI / 4],
      [-(3 * Math.PI) / 4, Math.PI / 4],
      [(5 * Math.PI) / 2, Math.PI / 2],
    ];
    for (const [a, folded] of cases) expect(foldAngle(a), String(a)).toBeCloseTo(folded, 12);
  });

  // The reading direction of the label in the plan for a line turned by a plan angle.
  const orientCases: [LabelOrient, boolean, number, [number, number]][] = [
    ['along', false, 0, [1, 0]],
    ['along', false, 180, [-1, 0]],
    ['along', true, 180, [1, 0]],
    ['across', false, 0, [0, 1]],
    ['across', false, 180, [0, 1]],
    ['horizontal', false, 120, [1, 0]],
    ['horizontal', false, -90, [1, 0]],
    ['horizontal', false, 200, [1, 0]],
    ['vertical', false, 30, [0, 1]],
    ['vertical', false, 160, [0, 1]],
  ];
  it.each(orientCases)(
    'turns a label "%s" (reversed %s) of a line at %s° to read along %j',
    (orient, reverse, degrees, expected) => {
      const r = (degrees * Math.PI) / 180;
      const d = drawing(new Vec3(0, 0, 0), new Vec3(100 * Math.cos(r), 100 * Math.sin(r), 0), {
        labelOrient: orient,
        reverseLabelDirection: reverse,
      });
      const dir = labelDirection(d);
      expect(dir.x).toBeCloseTo(expected[0], 9);
      expect(dir.y).toBeCloseTo(expected[1], 9);
    },
  );

  it.each([
    [33.3333, '33.33°'],
    [90, '90°'],
    [12.5, '12.5°'],
    [-0.001, '0°'],
  ])('writes the angle %s as "%s"', (degrees, text) => {
    expect(formatAngleDegrees(degrees)).toBe(text);
  });

  it('measures an angle at its vertex, with the radius when asked', () => {
    const r = (33.3333 * Math.PI) / 180;
    const a = new Vec3(40, 0, 0);
    const b = new Vec3(20 * Math.cos(r), 20 * Math.sin(r), 0);
    const m = new Vec3(0, 0, 0);
    const d = drawing(a, b, { measureType: 'angle' }, m);
    expect(d.label.text).toBe('33.33°');
    // The label lies on the bisector.
    expect(Math.atan2(d.label.y, d.label.x)).toBeCloseTo(r / 2, 9);
    expect(drawing(a, b, { measureType: 'angle', showRadius: true }, m).label.text).toBe(
      '33.33°  R 40',
    );
  });

  it('mirrored, exchanges its ends with their links and left and right, and stays readable', () => {
    const d = fromText(
      '<DimensionLine id="4" posA="0,0,0" posB="100,0,0"><parameters><s id="labelAlign" value="left"/></parameters><LinkRef id="a" toElementId="1" toLinkId="c0" linkType="soft"/></DimensionLine>',
      elementsContext(),
    ) as DimensionLine;
    const q = d.getScaled(matrix4Scaling(new Vec3(-1, 1, 1))) as DimensionLine;
    expect(q.a.x).toBeCloseTo(-100, 9);
    expect(q.b.x).toBeCloseTo(0, 9);
    expect(q.links.get('b')!.other).toEqual({ eid: '1', lid: 'c0' });
    expect(q.links.get('a')).toBeUndefined();
    expect(q.parameters.getString('labelAlign', '')).toBe('right');
    expect(labelDirection(q.drawing()).x).toBeCloseTo(1, 9);
  });
});

describe('a dimension line linked to other elements', () => {
  function linked() {
    const model = elementsModel({ planScale: 87 });
    const p1 = fromText('<Path id="1" path="M0 0L10 0"/>', model.context);
    const p2 = fromText('<Path id="2" path="M100 0L110 0"/>', model.context);
    // Points are prototype millimetres: the plan's 10 mm are 870.
    const d = fromText(
      '<DimensionLine id="3" posA="870,0,0" posB="8700,0,0"><LinkRef id="a" toElementId="1" toLinkId="0,0,end" linkType="soft"/><LinkRef id="b" toElementId="2" toLinkId="0,0,start" linkType="soft"/></DimensionLine>',
      model.context,
    );
    model.addElements([p1, p2, d]);
    return {
      model,
      p1: model.findElement('1') as Path,
      p2: model.findElement('2') as Path,
      d: model.findElement('3') as DimensionLine,
    };
  }
  const move = (e: Path | DimensionLine, dx: number) =>
    e.setPose(new Pose(new Vec3(e.pose.position.x + dx, e.pose.position.y, 0)));

  it('follows the end whose element moved, and its value with it', () => {
    const { p2, d } = linked();
    expect(d.drawing().value).toBeCloseTo(90, 9);
    move(p2, 50);
    expect(d.followLinkedElements(new Set(['2']))).toBe(true);
    expect(d.a).toEqual(new Vec3(870, 0, 0));
    expect(d.b.x).toBeCloseTo(150 * 87, 6);
    expect(d.drawing().value).toBeCloseTo(140, 9);
  });
  it('changes nothing when it moved together with both elements', () => {
    const { p1, p2, d } = linked();
    for (const e of [p1, p2, d]) move(e, 20);
    expect(d.followLinkedElements(new Set(['1', '2', '3']))).toBe(false);
    expect(d.b).toEqual(new Vec3(8700, 0, 0));
  });
  it('is measured as its 3D drawing spans, also after an end followed a move and after a move of its own', () => {
    const { p2, d } = linked();
    // Drawings hold single-precision positions: a moved drawing and one drawn anew differ in the last digits.
    const corners = (b: Box3 | null) =>
      [b!.lower, b!.higher].flatMap((v) => [v.x, v.y, v.z]).map((x) => Math.round(x * 1e4) / 1e4);
    const built = vi.spyOn(d, 'buildSceneObject');
    const measured = corners(d.boundingBox());
    // Measuring draws the plan drawing (kept for the plan view), not a 3D one.
    expect(built).not.toHaveBeenCalled();
    const drawn = () => corners(d.buildSceneObject(worldTransform(d, true))!.bounds!());
    expect(measured).toEqual(drawn());
    move(p2, 50);
    expect(d.followLinkedElements(new Set(['2']))).toBe(true);
    expect(corners(d.boundingBox())).toEqual(drawn());
    move(d, 30);
    expect(corners(d.boundingBox())).toEqual(drawn());
  });
  it('reports a link per linked point at its place in the plan', () => {
    const { d } = linked();
    const links = d.listLinks();
    expect(links.map((l) => l.own.lid + ' ' + l.point!.hint + ' ' + l.point!.position!.x)).toEqual([
      'a param_a 10',
      'b param_b 100',
    ]);
    d.setLink('p:b', null);
    expect(d.links.get('b')).toBeUndefined();
  });
});

describe('Compass', () => {
  it('reads out a position and a missing height', () => {
    expect(compassReadout({ lat: 47.5, lon: 8.25 }, undefined, true, true)).toEqual([
      'Pos: 47.500000° N, 8.250000° E',
      'H: —',
    ]);
    expect(compassReadout([-33.9, -70.1], 521.6, true, true)).toEqual([
      'Pos: 33.900000° S, 70.100000° W',
      'H: 522 m asl',
    ]);
    expect(compassReadout(null, null, true, false)).toEqual(['Pos: —']);
    expect(compassReadout(null, null, false, false)).toEqual([]);
  });
  it('shows the readout of its plan in its text block only when asked', () => {
    const context = elementsContext();
    const c = fromText('<Compass id="1"/>', context) as Compass;
    expect(c.textBlock()).toBeNull();
    c.parameters.setBoolParameter('showPosition', true);
    expect(c.textBlock()!.text.plainText()).toBe('Pos: —');
    context.setPlanData('position', { lat: 47.5, lon: 8.25 });
    expect(c.textBlock()!.text.plainText()).toBe('Pos: 47.500000° N, 8.250000° E');
  });
  it('sets the north angle of the whole plan from its needle handle', () => {
    const context = elementsContext();
    const c = fromText('<Compass id="1"/>', context) as Compass;
    const handle = c.handles();
    // Centre (10, 10): a handle dragged to the right of it points east.
    handle.applyDrag(0, new Vec3(18, 10, 0));
    expect(Number(context.getPlanData('northAngle'))).toBeCloseTo(90, 9);
    const p = c.handles().info(0).position;
    expect(p.x).toBeGreaterThan(10);
    expect(p.y).toBeCloseTo(10, 9);
  });
  it('draws its frame and ring in 2D', () => {
    const c = fromText('<Compass id="1"/>', elementsContext()) as Compass;
    const b = new RecordingBackend();
    c.draw2d(b);
    expect(b.paths.length).toBeGreaterThanOrEqual(3);
  });
});

describe('TextRect', () => {
  function withText(alignments: TextAlignment[]): TextRect {
    const t = fromText('<TextRect id="1" width="100" height="30"/>', elementsContext()) as TextRect;
    const text = new RichText();
    alignments.forEach((a, i) =>
      text.append('line ' + i + '\r', undefined, { ...defaultParagraphStyle(), alignment: a }),
    );
    t.parameters.setText('text', text);
    t.parameters.setFloatParameter('paddingLeft', 2);
    t.parameters.setFloatParameter('paddingRight', 7);
    t.parameters.setFloatParameter('paddingTop', 1);
    t.parameters.setStringParameter('vAlign', 'top');
    return t;
  }
  it('mirrored in x swaps its side paddings and its paragraph alignments, and keeps its box', () => {
    const t = withText(['left', 'start', 'center', 'end']);
    const q = t.getScaled(matrix4Scaling(new Vec3(-1, 1, 1))) as TextRect;
    expect([q.parameters.getFloat('paddingLeft'), q.parameters.getFloat('paddingRight')]).toEqual([
      7, 2,
    ]);
    expect(q.text().runs.map((r) => r.paragraph.alignment)).toEqual([
      'right',
      'end',
      'center',
      'start',
    ]);
    expect([q.width, q.height]).toEqual([100, 30]);
    expect(q.boundingBox()!.lower.x).toBeCloseTo(-100, 9);
    // The text still reads from left to right.
    expect(q.pose.dir.x).toBeCloseTo(1, 9);
  });
  it('mirrored in y swaps top and bottom', () => {
    const t = withText(['left']);
    const q = t.getScaled(matrix4Scaling(new Vec3(1, -1, 1))) as TextRect;
    expect(q.parameters.getString('vAlign', '')).toBe('bottom');
    expect(q.parameters.getFloat('paddingBottom')).toBe(1);
    expect(q.text().runs[0]!.paragraph.alignment).toBe('left');
  });
  it('offers its corners, edge middles and centre as snap points, also when turned', () => {
    const t = fromText('<TextRect id="1" width="40" height="20"/>', elementsContext()) as TextRect;
    t.setPose(new Pose(new Vec3(0, 0, 0), new Vec3(0, 1, 0)));
    const centre = t.snapPoints(null).find((p) => p.posId === 'bb-center')!;
    expect(centre.position!.x).toBeCloseTo(-10, 9);
    expect(centre.position!.y).toBeCloseTo(20, 9);
    expect(t.snapPoints(null).map((p) => p.posId)).toEqual([
      'bb-corner-0',
      'bb-corner-1',
      'bb-corner-2',
      'bb-corner-3',
      'bb-mid-0',
      'bb-mid-1',
      'bb-mid-2',
      'bb-mid-3',
      'bb-center',
    ]);
  });
  it('draws its box when a colour is visible, and its text block in the box', () => {
    const t = fromText(
      '<TextRect id="1" width="40" height="20" line-width="1" color="000000"/>',
      elementsContext(),
    ) as TextRect;
    t.parameters.setText('text', richTextFromString('Depot'));
    const b = new RecordingBackend();
    t.draw2d(b);
    expect(b.paths).toHaveLength(1);
    expect(b.blocks).toHaveLength(1);
    expect(b.blocks[0]!.text.plainText()).toBe('Depot');
    expect([b.blocks[0]!.width, b.blocks[0]!.height]).toEqual([40, 20]);
  });
});
