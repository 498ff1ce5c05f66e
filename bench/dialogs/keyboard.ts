// What resolving a key press costs: the keyboard manager with the editor's
// table and as many application commands again, handling presses from the
// event to the action, against calling the same actions directly. The cost
// per press is what a key adds to the command it starts (a view switch of a
// large plan takes milliseconds).
//
// Run: bench/dialogs/run.sh  (KOLMO_BENCH_PRESSES sets the presses per round, default 200000)

import { SettingsRegistry } from '../../ui/foundation/settings';
import { editorCommandTable } from '../../ui/editor/editor-commands';
import { KeyboardManager, type ShortcutDefinition } from '../../ui/editor/keyboard';

const PRESSES = Number(process.env.KOLMO_BENCH_PRESSES ?? '200000');
const ROUNDS = 7;

// 75 application commands on letters and function keys with and without modifiers.
const appTable: ShortcutDefinition[] = [];
const keys = [...'abcdefghjklmnpquvwxyz', ...Array.from({ length: 12 }, (_, i) => `f${i + 1}`)];
for (const [i, key] of keys.entries()) {
  appTable.push({ id: `app${i}`, keys: [`alt+${key}`] });
  appTable.push({ id: `appShift${i}`, mode: 'navigation', keys: [`alt+shift+${key}`] });
  appTable.push({ id: `appCtrl${i}`, keys: [`ctrl+alt+${key}`] });
}
appTable.length = 75;

let counter = 0;
const bump = (): void => {
  counter++;
};
const manager = new KeyboardManager({
  settings: new SettingsRegistry(),
  system: 'linux',
  window: new EventTarget(),
  document: new EventTarget(),
});
const handlers: Record<string, () => void> = {};
for (const d of [...editorCommandTable, ...appTable]) handlers[d.id] = bump;
const quiet = console.warn;
console.warn = () => {};
manager.registerCommands(editorCommandTable, handlers);
manager.registerCommands(appTable, handlers);
console.warn = quiet;

interface Press {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: null;
  preventDefault(): void;
}
const press = (key: string, mods: string[] = []): Press => ({
  key,
  code: 'Key' + key.toUpperCase(),
  ctrlKey: mods.includes('ctrl'),
  metaKey: false,
  altKey: mods.includes('alt'),
  shiftKey: mods.includes('shift'),
  target: null,
  preventDefault() {},
});
// A mix: a mode-less editor command, a mode command, one of the last registered, one unbound.
const events = [
  press('z', ['ctrl']),
  press('ArrowUp', ['shift']),
  press('y', ['ctrl', 'alt']),
  press('7'),
];
const options = { currentMode: () => 'rotation' };

function viaKeys(): void {
  for (let i = 0; i < PRESSES; i++)
    manager.keyPressed(events[i & 3] as unknown as KeyboardEvent, options);
}
function direct(): void {
  for (let i = 0; i < PRESSES; i++) if ((i & 3) !== 3) bump();
}

function median(fn: () => void): number {
  fn();
  const t: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    const s = process.hrtime.bigint();
    fn();
    t.push(Number(process.hrtime.bigint() - s) / 1e6);
  }
  t.sort((a, b) => a - b);
  return t[Math.floor(t.length / 2)]!;
}

const keysMs = median(viaKeys);
const directMs = median(direct);
const perPressUs = ((keysMs - directMs) * 1000) / PRESSES;
console.log(`keyboard: ${manager.commands().length} commands, ${PRESSES} presses per round`);
console.log(`  key presses  ${keysMs.toFixed(1)} ms`);
console.log(`  direct calls ${directMs.toFixed(1)} ms`);
console.log(`  added per press ${perPressUs.toFixed(2)} µs (${counter} actions run)`);
