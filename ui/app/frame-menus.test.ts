import { describe, expect, it } from 'vitest';
import { KeyboardManager } from '../editor/keyboard';
import { SettingsRegistry } from '../foundation/settings';
import type { OperatingSystem } from '../storage/platform';
import type { App } from './app';
import { EXIT_COMMAND, registerFileCommands } from './frame-menus';
import { keyboardOf } from './tools';

/** As much of an App as the file commands' registration reads. */
function fakeApp(system: OperatingSystem): App {
  const settings = new SettingsRegistry();
  return {
    settings,
    kit: { keyboard: new KeyboardManager({ settings }) },
    platform: { getSystem: () => system, log: { log() {}, warn() {}, error() {} } },
    handle: {},
  } as unknown as App;
}

describe('the file commands in the keyboard', () => {
  it.each([
    ['linux', ['loadPlan', 'saveCurrent', 'savePlanAs', EXIT_COMMAND]],
    ['windows', ['loadPlan', 'saveCurrent', 'savePlanAs']],
  ] as const)('on %s: Open, Save, Save As and where the system has no key of its own, Exit', (system, ids) => {
    const app = fakeApp(system);
    registerFileCommands(app);
    const keyboard = keyboardOf(app);
    const bound = (key: string) => keyboard.commandForKey(key, 'navigation')?.id ?? null;
    expect(keyboard.commands().map((c) => c.id).sort()).toEqual([...ids].sort());
    expect([bound('ctrl+o'), bound('ctrl+s'), bound('ctrl+shift+s')]).toEqual(['loadPlan', 'saveCurrent', 'savePlanAs']);
    expect(bound('ctrl+q')).toBe(system === 'linux' ? EXIT_COMMAND : null);
  });

  it('registers each command once, however often it runs', () => {
    const app = fakeApp('linux');
    registerFileCommands(app);
    registerFileCommands(app);
    expect(keyboardOf(app).commands()).toHaveLength(4);
  });
});
