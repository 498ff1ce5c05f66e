import { describe, expect, it } from 'vitest';
import { classifyWheel, MouseClicks, nextPosition, placementOf, POSITIONS, type OverlayPosition, type WheelInput } from './pointer';

describe('mouse clicks', () => {
  it('a second click within 500 ms is a double click; a third does not count again', () => {
    const m = new MouseClicks();
    const click = (t: number, button = 0) => {
      m.pressDown(button, 10, 10, t);
      return m.release(button, t + 50);
    };
    expect([click(0), click(200), click(400), click(600)]).toEqual(['click', 'double', 'click', 'double']);
    // too late, and another button in between does not pair with the first
    expect([click(2000), click(2600)]).toEqual(['click', 'click']);
    expect([click(5000, 0), click(5100, 2), click(5200, 0)]).toEqual(['click', 'click', 'double']);
  });

  it('moving 5 px while pressed is a drag, which neither pairs nor is a long press', () => {
    const m = new MouseClicks();
    m.pressDown(0, 100, 100, 0);
    expect(m.move(103, 103)).toBe(false);
    expect(m.move(104, 103)).toBe(true);
    // reported once
    expect(m.move(140, 100)).toBe(false);
    expect(m.isLongPress(900)).toBe(false);
    expect(m.release(0, 950)).toBe('drag');
    m.pressDown(0, 140, 100, 1000);
    expect(m.release(0, 1050)).toBe('click');
    // moving without a button held is no drag
    expect(m.move(300, 300)).toBe(false);
  });

  it('a press is long after 800 ms while still held', () => {
    const m = new MouseClicks();
    m.pressDown(2, 0, 0, 1000);
    expect(m.isLongPress(1799)).toBe(false);
    expect(m.isLongPress(1800)).toBe(true);
    m.release(2, 1900);
    expect(m.isLongPress(2000)).toBe(false);
  });

  it('forgetting the buttons ends held presses and pending pairs', () => {
    const m = new MouseClicks();
    m.pressDown(0, 0, 0, 0);
    m.release(0, 10);
    m.pressDown(1, 0, 0, 20);
    m.clear();
    expect(m.anyDown()).toBe(false);
    m.pressDown(0, 0, 0, 30);
    expect(m.release(0, 40)).toBe('click');
  });
});

describe('wheel or trackpad', () => {
  const cases: [string, WheelInput, string][] = [
    ['a notch of a wheel', { deltaX: 0, deltaY: 100, ctrlKey: false }, 'wheel down'],
    ['a notch up', { deltaX: 0, deltaY: -120, ctrlKey: false }, 'wheel up'],
    ['exactly 50 px', { deltaX: 0, deltaY: 50, ctrlKey: false }, 'wheel down'],
    ['small steps', { deltaX: 0, deltaY: 12, ctrlKey: false }, 'trackpad ↓'],
    ['small steps up and sideways', { deltaX: -30, deltaY: -2, ctrlKey: false }, 'trackpad ↑'],
    ['a large but fractional delta', { deltaX: 0, deltaY: 120.5, ctrlKey: false }, 'trackpad ↓'],
    ['a fraction sideways only', { deltaX: 0.25, deltaY: 200, ctrlKey: false }, 'trackpad ↓'],
    ['a large step sideways', { deltaX: 80, deltaY: 0, ctrlKey: false }, 'wheel down'],
    ['ctrl with a shrinking pinch', { deltaX: 0, deltaY: 3.2, ctrlKey: true }, 'trackpad ⊙'],
    ['ctrl with a spreading pinch', { deltaX: 0, deltaY: -3.2, ctrlKey: true }, 'trackpad ⊕'],
    ['ctrl with a wheel notch', { deltaX: 0, deltaY: 100, ctrlKey: true }, 'trackpad ⊙'],
    ['three lines of a wheel', { deltaX: 0, deltaY: 3, ctrlKey: false, deltaMode: 1 }, 'wheel down'],
  ];
  it.each(cases)('%s', (_, input, expected) => {
    const g = classifyWheel(input);
    expect(g.device === 'wheel' ? 'wheel ' + g.direction : 'trackpad ' + g.symbol).toBe(expected);
  });
});

describe('positions', () => {
  it('cycle through all six in order', () => {
    const seen: OverlayPosition[] = [POSITIONS[0]];
    for (let i = 0; i < 6; i++) seen.push(nextPosition(seen.at(-1)!));
    expect(seen).toEqual(['bottom-center', 'bottom-right', 'bottom-left', 'top-center', 'top-right', 'top-left', 'bottom-center']);
  });

  it('keep the offset from the edges and centre with a transform', () => {
    expect(placementOf('bottom-center', 20, 1)).toEqual({ top: '', bottom: '20px', left: '50%', right: '', transform: 'translateX(-50%)', transformOrigin: 'bottom center' });
    expect(placementOf('top-right', 8, 1.5)).toEqual({ top: '8px', bottom: '', left: '', right: '8px', transform: 'scale(1.5)', transformOrigin: 'top right' });
    expect(placementOf('top-center', 0, 2).transform).toBe('translateX(-50%) scale(2)');
  });
});
