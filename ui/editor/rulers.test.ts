import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { RulerController, drawRuler, planToRuler, rulerLabelStep, rulerToPlan, widestLabel, type RulerCallbacks, type RulerContext, type RulerGuideline, type RulerView } from './rulers';

describe('ruler labels', () => {
  it.each([
    // widest label in pixels, pixels per mm, label step in mm
    [30, 10, 10],
    [30, 3.91, 10],
    [30, 3.9, 100],
    [30, 1, 100],
    [40, 0.5, 1000],
    [40, 0.053, 1000],
    [40, 0.052, 10000],
    [0, 1000, 10],
  ])('a label %f px wide at %f px/mm is drawn every %f mm', (width, ppm, step) => {
    expect(rulerLabelStep(width, ppm)).toBe(step);
  });

  it('measures the longest label of the range, negative numbers with their sign', () => {
    const measure = (t: string) => t.length * 8;
    expect(widestLabel(-20, 3000, measure)).toBe(5 * 8);
    expect(widestLabel(-12000, 30, measure)).toBe(6 * 8);
    expect(widestLabel(-0.4, 0.4, measure)).toBe(8);
  });
});

// A 400 x 300 canvas at 2 CSS px/mm centred on (100, 50): x from 0 to 200, y from -25 to 125.
const VIEW: RulerView = { centre: { x: 100, y: 50 }, scale: 2, step: { x: 10, y: 10 }, canvasWidth: 400, canvasHeight: 300 };

describe('ruler coordinates', () => {
  it('maps ruler points to the plan as the canvas beside them does', () => {
    // horizontal ruler: above the canvas; vertical: left of it
    expect(rulerToPlan(true, VIEW, { x: 0, y: 20 })).toEqual({ x: 0, y: 125 });
    expect(rulerToPlan(true, VIEW, { x: 400, y: 320 })).toEqual({ x: 200, y: -25 });
    expect(rulerToPlan(false, VIEW, { x: 220, y: 150 })).toEqual({ x: 100, y: 50 });
    expect(planToRuler(true, VIEW, 150)).toBe(300);
    expect(planToRuler(false, VIEW, 125)).toBe(0);
  });
});

interface Guide extends RulerGuideline {
  id: string;
}

/** A ruler whose callbacks write what they are asked into a log. */
function scripted(horizontal: boolean, guidelines: Guide[] = []) {
  const log: string[] = [];
  let made = 0;
  const callbacks: RulerCallbacks<Guide> = {
    beginGuideline: (h) => log.push(`begin ${h ? 'horizontal' : 'vertical'}`),
    createGuidelineAt: (h, c) => {
      log.push(`create ${h ? 'horizontal' : 'vertical'} at ${c}`);
      const g = { id: 'g' + ++made, horizontal: h, offset: c, color: new Color(1, 0, 0, 1) };
      guidelines.push(g);
      return g;
    },
    moveNewGuideline: (c) => log.push(`move new to ${c}`),
    moveGuideline: (g, c) => log.push(`move ${g.id} to ${c}`),
    commitGuideline: (g, o, c) => log.push(`commit ${g.id} at ${o}` + (c ? ' coloured' : '')),
    dropNewGuideline: () => log.push('drop new'),
    deleteGuideline: (g) => log.push(`delete ${g.id}`),
    pan: (d) => log.push(`pan ${d.x},${d.y}`),
    editGuideline: (g, at) => log.push(`popup ${g.id} at ${at.x},${at.y}`),
    setCursor: (n) => log.push(`cursor ${n}`),
  };
  const r = new RulerController<Guide>(horizontal, callbacks);
  r.view = VIEW;
  r.guidelines = guidelines;
  return { r, log, guidelines };
}

describe('the ruler press and drag', () => {
  it('makes a guideline at the pressed coordinate with a double press, across the ruler', () => {
    const { r, log } = scripted(true);
    r.press({ x: 100, y: 10 }, 1000);
    r.release({ x: 100, y: 10 });
    r.press({ x: 103, y: 12 }, 2900);
    r.release({ x: 103, y: 12 });
    // a vertical guideline at x = 51.5 on the horizontal ruler, its popup at once
    expect(log).toEqual(['create vertical at 51.5', 'popup g1 at 103,12']);
  });

  it.each([
    ['too late', { x: 100, y: 10 }, 3001],
    ['too far', { x: 106, y: 10 }, 1500],
  ])('does not take a second press %s for a double press', (_what, second, time) => {
    const { r, log } = scripted(true);
    r.press({ x: 100, y: 10 }, 1000);
    r.release({ x: 100, y: 10 });
    r.press(second, time);
    r.release(second);
    expect(log).toEqual([]);
  });

  it('starts over after a double press (a third press makes no second guideline)', () => {
    const { r, log } = scripted(false);
    for (const t of [0, 100, 200]) {
      r.press({ x: 5, y: 150 }, t);
      r.release({ x: 5, y: 150 });
    }
    // the vertical ruler makes horizontal guidelines; the third press is a plain click (on the new marker, in the outer half)
    expect(log.filter((l) => l.startsWith('create'))).toEqual(['create horizontal at 50']);
  });

  it('pulls a new horizontal guideline down out of the horizontal ruler, following the plan y', () => {
    const { r, log } = scripted(true);
    r.press({ x: 200, y: 10 }, 0);
    r.move({ x: 201, y: 14 });
    r.move({ x: 201, y: 120 });
    r.release({ x: 201, y: 120 });
    // 120 px on the ruler is 100 px into the canvas: y = 50 + (150 - 100) / 2
    expect(log).toEqual(['begin horizontal', 'move new to 75', 'create horizontal at 75', 'drop new']);
  });

  it.each([
    // ruler, release point: back on the ruler or just below it drops the new guideline
    [true, { x: 201, y: 39 }, true],
    [true, { x: 201, y: -30 }, true],
    [true, { x: 201, y: 40 }, false],
    [false, { x: 20, y: 150 }, true],
    [false, { x: -50, y: 150 }, true],
    [false, { x: 21, y: 150 }, false],
  ])('on the %s ruler a release of a new guideline at %j drops it: %s', (horizontal, end, dropped) => {
    const { r, log } = scripted(horizontal);
    const start = horizontal ? { x: 201, y: 10 } : { x: 10, y: 150 };
    r.press(start, 0);
    r.move(horizontal ? { x: 201, y: 100 } : { x: 100, y: 150 });
    r.release(end);
    expect(log.some((l) => l.startsWith('create'))).toBe(!dropped);
    expect(log.at(-1)).toBe('drop new');
  });

  it('pans along the ruler for a drag along it', () => {
    const { r, log } = scripted(true);
    r.press({ x: 100, y: 10 }, 0);
    r.move({ x: 103, y: 11 });
    r.move({ x: 110, y: 13 });
    r.move({ x: 130, y: 30 });
    r.release({ x: 130, y: 30 });
    // started once the pointer was 5 px away, mostly along: only the along component pans
    expect(log).toEqual(['pan 10,0', 'pan 20,0']);
    const v = scripted(false);
    v.r.press({ x: 10, y: 100 }, 0);
    v.r.move({ x: 12, y: 90 });
    expect(v.log).toEqual(['pan 0,-10']);
  });

  it('drags a guideline by its marker and opens its popup on a click', () => {
    const guide: Guide = { id: 'v', horizontal: false, offset: 150, color: new Color(0, 0, 1, 1) };
    const { r, log } = scripted(true, [guide]);
    // hovering over the marker (ruler x 300) in the inner half, then off it
    r.move({ x: 304, y: 15 });
    r.move({ x: 304, y: 5 });
    r.move({ x: 310, y: 15 });
    r.press({ x: 304, y: 15 }, 0);
    r.move({ x: 320, y: 16 });
    r.release({ x: 340, y: 16 });
    r.press({ x: 298, y: 12 }, 5000);
    r.release({ x: 299, y: 12 });
    expect(log).toEqual(['cursor ew-resize', 'cursor pointer', 'cursor pointer', 'move v to 160', 'commit v at 170', 'popup v at 299,12']);
  });

  it('marks only the guidelines that cross it', () => {
    const across: Guide = { id: 'a', horizontal: true, offset: 0, color: new Color(0, 1, 0, 1) };
    const { r } = scripted(false, [across, { id: 'b', horizontal: false, offset: 0, color: new Color() }]);
    expect(r.marked().map((g) => g.id)).toEqual(['a']);
    // y = 0 sits at ruler y 250 on the vertical ruler; markers are found in the inner half only
    expect(r.markerAt({ x: 15, y: 254 })?.id).toBe('a');
    expect(r.markerAt({ x: 15, y: 257 })).toBeNull();
    expect(r.markerAt({ x: 5, y: 250 })).toBeNull();
  });
});

/** A context that records the drawing calls. */
function recordingContext(): RulerContext & { calls: string[] } {
  const calls: string[] = [];
  const ctx = {
    calls,
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    font: '',
    textAlign: 'left',
    textBaseline: 'alphabetic',
    fillRect: (x: number, y: number, w: number, h: number) => calls.push(`rect ${ctx.fillStyle} ${x},${y},${w},${h}`),
    clearRect: () => calls.push('clear'),
    beginPath: () => {},
    moveTo: (x: number, y: number) => calls.push(`tick ${x},${y}`),
    lineTo: () => {},
    stroke: () => {},
    fillText: (t: string, x: number, y: number) => calls.push(`label ${t} ${x},${y}`),
    measureText: (t: string) => ({ width: t.length * 8 }) as TextMetrics,
    save: () => {},
    restore: () => {},
    translate: (x: number, y: number) => calls.push(`at ${x},${y}`),
    rotate: () => {},
  };
  return ctx as unknown as RulerContext & { calls: string[] };
}

describe('drawing a ruler', () => {
  it('draws ticks at the grid step, labels at the label step and the markers', () => {
    const { r } = scripted(true, [{ id: 'v', horizontal: false, offset: 150, color: new Color(0, 0, 1, 1) }]);
    const ctx = recordingContext();
    drawRuler(ctx, r as unknown as RulerController, 400, 1, { background: 'white', foreground: 'black' });
    const ticks = ctx.calls.filter((c) => c.startsWith('tick'));
    // every 10 mm from 0 to 200 is every 20 px
    expect(ticks.length).toBe(21);
    expect(ticks[1]).toBe('tick 20,15');
    // "200" is 24 px wide: 1.3 x 12 mm > 10, so labels every 100 mm, 8 px above the lower edge
    expect(ctx.calls.filter((c) => c.startsWith('label'))).toEqual(['label 0 0,12', 'label 100 200,12', 'label 200 400,12']);
    expect(ctx.calls).toContain('rect rgba(0, 0, 255, 1.000) 296.5,10,7,10');
  });

  it('draws nothing on a ruler shorter than 99 px and doubles its sizes at pixel scale 2', () => {
    const { r } = scripted(false);
    const small = recordingContext();
    drawRuler(small, r as unknown as RulerController, 98, 1, { background: 'white', foreground: 'black' });
    expect(small.calls).toEqual(['clear']);
    const big = recordingContext();
    drawRuler(big, r as unknown as RulerController, 300, 2, { background: 'white', foreground: 'black' });
    // vertical labels turned at 13 x 2 px from the left
    expect(big.calls.filter((c) => c.startsWith('at')).every((c) => c.startsWith('at 26,'))).toBe(true);
    expect(big.font).toBe('30px Arial');
  });
});
