import { describe, expect, it } from 'vitest';
import { keyLabel, KeyboardState, type ModifierFlags } from './keyboard';

const none: ModifierFlags = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
const withCtrl: ModifierFlags = { ...none, ctrlKey: true };

describe('key names', () => {
  it.each([
    ['Control', false, 'Ctrl'],
    ['Control', true, '⌃'],
    ['Meta', false, 'Meta'],
    ['Meta', true, '⌘'],
    ['Alt', true, '⌥'],
    ['Shift', false, 'Shift'],
    ['Shift', true, '⇧'],
    [' ', false, 'Leertaste'],
    ['ArrowUp', false, '↑'],
    ['ArrowLeft', false, '←'],
    ['Enter', false, '↵'],
    ['Backspace', false, '⌫'],
    ['Delete', false, '⌦'],
    ['Escape', false, 'Esc'],
    ['Tab', false, '⇥'],
    ['CapsLock', false, '⇪'],
    ['a', false, 'A'],
    ['é', false, 'É'],
    // no capital of one letter: as typed
    ['ß', false, 'ß'],
    ['7', false, '7'],
    ['F5', false, 'F5'],
    ['PageDown', false, 'PageDown'],
  ])('%j (mac %s) is shown as %j', (key, mac, shown) => {
    expect(keyLabel(key, mac, 'Leertaste')).toBe(shown);
  });
});

const texts = (k: KeyboardState, now: number) => k.shown(now).map((s) => s.label + (s.held ? '*' : '') + (s.fading ? '~' : ''));

describe('keys shown', () => {
  const state = () => new KeyboardState(false, () => 'Space');

  it('held modifiers come first in their fixed order, then the keys once each', () => {
    const k = state();
    k.keyDown('a', 0);
    k.keyUp('a', none, 10);
    k.keyDown('Shift', 20);
    k.keyDown('Control', 30);
    k.keyDown('b', 40);
    k.keyDown('A', 50);
    expect(texts(k, 60)).toEqual(['Ctrl*', 'Shift*', 'A*', 'B*']);
  });

  it('a released key fades after 500 ms and is gone 2 s after its press; a held one stays', () => {
    const k = state();
    k.keyDown('x', 0);
    k.keyUp('x', none, 100);
    k.keyDown('y', 0);
    expect(texts(k, 599)).toEqual(['X', 'Y*']);
    expect(texts(k, 600)).toEqual(['X~', 'Y*']);
    expect(k.nextChange(600)).toBe(2000);
    expect(texts(k, 2000)).toEqual(['Y*']);
    expect(texts(k, 10000)).toEqual(['Y*']);
    expect(k.nextChange(10000)).toBeNull();
  });

  it('keeps the last ten presses and a modifier only once', () => {
    const k = state();
    k.keyDown('Shift', 0);
    k.keyUp('Shift', none, 1);
    for (const [i, c] of [...'abcdefghi'].entries()) {
      k.keyDown(c, 2 + i);
      k.keyUp(c, none, 2 + i);
    }
    k.keyDown('Shift', 20);
    k.keyUp('Shift', none, 21);
    // Shift pressed twice takes one place: eleven presses, ten places, nothing dropped yet
    expect(texts(k, 30)).toEqual(['Shift', ...'ABCDEFGHI']);
    k.keyDown('j', 31);
    expect(texts(k, 32)).toEqual([...'ABCDEFGHI', 'J*']);
  });

  it('a key pressed with a modifier counts as released with it when its own release never came', () => {
    const k = state();
    k.keyDown('Meta', 0);
    k.keyDown('c', 10);
    k.keyUp('Meta', none, 20);
    expect(k.anyHeld()).toBe(false);
    expect(texts(k, 30)).toEqual(['Meta', 'C']);
  });

  it('a key pressed before the modifier is not released with it', () => {
    const k = state();
    k.keyDown('b', 0);
    k.keyDown('Shift', 5);
    k.keyUp('Shift', none, 10);
    expect(texts(k, 20)).toEqual(['B*', 'Shift']);
  });

  it('a key up drops the modifiers the event no longer reports as held', () => {
    const k = state();
    k.keyDown('Control', 0);
    k.keyDown('Alt', 0);
    // the release of Alt went to another window: the next key up tells
    k.keyDown('v', 10);
    k.keyUp('v', withCtrl, 20);
    expect(texts(k, 30)).toEqual(['Ctrl*', 'Alt', 'V']);
  });

  it('a held key repeating adds nothing; clearing forgets all, clearing the released keeps the held', () => {
    const k = state();
    k.keyDown('ArrowDown', 0);
    for (let t = 1; t < 5; t++) k.keyDown('ArrowDown', t, true);
    k.keyDown(' ', 6);
    k.keyUp(' ', none, 7);
    expect(texts(k, 8)).toEqual(['↓*', 'Space']);
    k.clearReleased();
    expect(texts(k, 9)).toEqual(['↓*']);
    k.clear();
    expect(texts(k, 10)).toEqual([]);
    expect(k.anyHeld()).toBe(false);
  });
});
