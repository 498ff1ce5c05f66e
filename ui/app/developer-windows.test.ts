// The developer windows: their size after the plan area, one window per kind, and the keys
// that open them only in developer mode.

import { describe, expect, it } from 'vitest';
import { KeyboardManager, registerCommands } from '../editor/keyboard';
import { SettingsRegistry } from '../foundation/settings';
import type { App } from './app';
import { DEVELOPER_WINDOW_IDS, DeveloperWindows, developerWindowHandlers, developerWindowWidth, type AreaSize, type DeveloperWindowId } from './developer-windows';
import { registeredBindings } from './shortcut-table';
import { frameHandlers } from './tools';

function recorder(area: AreaSize = { width: 1600, height: 800 }) {
  const events: string[] = [];
  const closers = new Map<DeveloperWindowId, () => void>();
  const windows = new DeveloperWindows((id, size, closed) => {
    events.push(`open ${id} ${size.width}x${size.height}`);
    closers.set(id, closed);
    return { raise: () => events.push('raise ' + id), close: () => (events.push('close ' + id), closed()) };
  }, () => area);
  return { windows, events, closers };
}

function press(manager: KeyboardManager, key: string, shift = false): boolean {
  const event = { key, code: 'Key' + key.toUpperCase(), shiftKey: shift, ctrlKey: false, metaKey: false, altKey: false, target: null, preventDefault() {} };
  return manager.keyPressed(event as unknown as KeyboardEvent, { currentMode: () => 'navigation' });
}

describe('developer window size', () => {
  it.each([
    [{ width: 1600, height: 800 }, 400],
    [{ width: 300, height: 600 }, 100],
    [{ width: 1000, height: 300 }, 667],
    [{ width: 0, height: 0 }, 200],
    [{ width: 800, height: 0 }, 200],
    [{ width: Number.NaN, height: 400 }, 200],
  ])('a plan area of %o gives a width of %i at height 200', (area, width) => {
    expect(developerWindowWidth(area)).toBe(width);
  });
});

describe('developer windows', () => {
  it('opens each kind once, raises it when asked again, and opens it afresh after it closed', () => {
    const { windows, events, closers } = recorder();
    windows.show('raytracer');
    windows.show('raytracer');
    windows.show('sceneDebugger');
    closers.get('raytracer')!();
    expect(windows.isOpen('raytracer')).toBe(false);
    windows.show('raytracer');
    windows.closeAll();
    expect(events).toEqual(['open raytracer 400x200', 'raise raytracer', 'open sceneDebugger 400x200', 'open raytracer 400x200', 'close sceneDebugger', 'close raytracer']);
    expect(DEVELOPER_WINDOW_IDS.map((id) => windows.isOpen(id))).toEqual([false, false, false]);
  });

  it('opens a window by its key only in developer mode', () => {
    let devel = false;
    const manager = new KeyboardManager({ settings: new SettingsRegistry(), system: 'linux', develMode: () => devel });
    const { windows, events } = recorder({ width: 900, height: 600 });
    const handlers = developerWindowHandlers(windows);
    registerCommands(manager, registeredBindings(handlers, []), handlers);
    const keys: [string, boolean][] = [['d', false], ['x', false], ['x', true]];
    expect(keys.map(([k, shift]) => press(manager, shift ? k.toUpperCase() : k, shift))).toEqual([false, false, false]);
    expect(events).toEqual([]);
    devel = true;
    for (const [k, shift] of keys) press(manager, shift ? k.toUpperCase() : k, shift);
    press(manager, 'x');
    expect(events).toEqual(['open sceneDebugger 300x200', 'open raytracer 300x200', 'open softwareRenderer 300x200', 'raise raytracer']);
  });

  it('gives the frame a handler for every developer window command', () => {
    const ids = registeredBindings(frameHandlers({} as App), []).map((d) => d.id);
    expect(DEVELOPER_WINDOW_IDS.filter((id) => !ids.includes(id))).toEqual([]);
  });
});
