// The preset bar: choose, save, rename, delete and revert named value sets
// kept in a preset store.

import { Translator } from '../foundation/i18n';
import { IconButton } from './buttons';
import { confirmDialog, promptForText } from './dialogs';
import { builtinIcon } from './icons';
import { SingleSelect, type SelectOption } from './inputs';
import { showInfoToast } from './toast';
import { addClass, Widget } from './widget';

export interface StoredPreset {
  id: string;
  name: string;
  value: unknown;
}

/** What the bar needs of a preset store; "@last" is its reserved slot for the last value. */
export interface PresetStoreLike {
  list(): Promise<StoredPreset[]>;
  put(preset: StoredPreset): Promise<void>;
  remove(id: string): Promise<void>;
  newId(): string;
}

/** A store in memory, for dialogs without a user-file collection. */
export class MemoryPresetStore implements PresetStoreLike {
  readonly presets = new Map<string, StoredPreset>();
  private next = 1;
  async list(): Promise<StoredPreset[]> {
    return [...this.presets.values()].filter((p) => p.id !== '@last').map((p) => ({ ...p }));
  }
  async put(p: StoredPreset): Promise<void> {
    this.presets.set(p.id, { ...p });
  }
  async remove(id: string): Promise<void> {
    this.presets.delete(id);
  }
  newId(): string {
    return `preset-${this.next++}`;
  }
  async getLast(): Promise<unknown> {
    return this.presets.get('@last')?.value;
  }
}

export interface PresetAdapter<T> {
  toValue(live: T): unknown;
  fromValue(value: unknown): T;
  builtIns: readonly { id: string; name: string; value: T }[];
  read(): T;
  write(value: T): void;
  equals?(a: unknown, b: unknown): boolean;
}

const tr = new Translator('app', 'preset-bar');

/** "Copy of X" (or "Preset"), made unique among the names with " 2", " 3", … */
export function proposePresetName(current: string | undefined, taken: readonly string[]): string {
  const base = current ? `${tr.translate('copy-of', 'Copy of')} ${current}` : tr.translate('preset', 'Preset');
  if (!taken.includes(base)) return base;
  for (let i = 2; ; i++) if (!taken.includes(`${base} ${i}`)) return `${base} ${i}`;
}

export class PresetBar<T> extends Widget {
  readonly store: PresetStoreLike;
  readonly adapter: PresetAdapter<T>;
  readonly builtIns: StoredPreset[];
  user: StoredPreset[] = [];
  currentId: string | undefined;
  modified = false;
  openedValue: unknown;
  rememberLastValue = false;
  readonly select = new SingleSelect();
  readonly saveButton = new IconButton(builtinIcon('save'), tr.translate('save', 'Save preset'));
  readonly saveAsButton = new IconButton(builtinIcon('copy'), tr.translate('save-as', 'Save as new preset…'));
  readonly renameButton = new IconButton(builtinIcon('pencil'), tr.translate('rename', 'Rename preset'));
  readonly deleteButton = new IconButton(builtinIcon('trash'), tr.translate('delete', 'Delete preset'));
  readonly revertButton = new IconButton(builtinIcon('arrowLeft'), tr.translate('revert', 'Revert to values from when the dialog opened'));

  constructor(store: PresetStoreLike, adapter: PresetAdapter<T>) {
    super();
    this.store = store;
    this.adapter = adapter;
    this.builtIns = adapter.builtIns.map((p) => ({ id: p.id, name: p.name, value: adapter.toValue(p.value) }));
    addClass(this, 'left-content-right', 'center', 'preset-bar');
    this.select.ariaLabel = tr.translate('presets', 'Presets');
    this.select.onChange((id) => this.choose(id));
    this.saveButton.onClick(() => void this.save());
    this.saveAsButton.onClick(() => void this.saveAs());
    this.renameButton.onClick(() => void this.rename());
    this.deleteButton.onClick(() => void this.remove());
    this.revertButton.onClick(() => this.revert());
  }

  override render(): void {
    super.render();
    const c = this.container!;
    for (const w of [this.select, this.saveButton, this.saveAsButton, this.renameButton, this.deleteButton, this.revertButton])
      c.appendChild(w.getElement());
    this.redraw();
  }

  private equal(a: unknown, b: unknown): boolean {
    return this.adapter.equals ? this.adapter.equals(a, b) : JSON.stringify(a) === JSON.stringify(b);
  }

  current(): StoredPreset | undefined {
    return this.builtIns.find((p) => p.id === this.currentId) ?? this.user.find((p) => p.id === this.currentId);
  }

  isUserPreset(): boolean {
    return this.user.some((p) => p.id === this.currentId);
  }

  redraw(): void {
    const opts: SelectOption[] = [];
    const cur = this.current();
    if (!cur) opts.push({ id: '@custom', text: tr.translate('custom', 'Custom') });
    const both = this.builtIns.length > 0 && this.user.length > 0;
    const name = (p: StoredPreset): string =>
      p.id === this.currentId && this.modified ? `${p.name} ${tr.translate('modified', '(modified)')}` : p.name;
    if (both) opts.push({ id: '@header-built-in', text: tr.translate('built-in', 'Built-in'), header: true });
    for (const p of this.builtIns) opts.push({ id: p.id, text: name(p), bold: both });
    if (both) opts.push({ id: '@header-user', text: tr.translate('my-presets', 'My presets'), header: true });
    for (const p of this.user) opts.push({ id: p.id, text: name(p) });
    this.select.options = opts;
    this.select.setValue(cur ? cur.id : '@custom', true);
    this.saveButton.setDisabled(!(!cur || this.modified));
    this.saveButton.setSelected(!!cur && this.modified);
    this.renameButton.setDisabled(!this.isUserPreset());
    this.deleteButton.setDisabled(!this.isUserPreset());
    this.revertButton.setDisabled(this.equal(this.adapter.toValue(this.adapter.read()), this.openedValue));
  }

  /** Makes the first preset equal to the value current (built-ins first), else none. */
  selectMatching(value: unknown): void {
    this.currentId = (this.builtIns.find((p) => this.equal(p.value, value)) ?? this.user.find((p) => this.equal(p.value, value)))?.id;
    this.modified = false;
  }

  private choose(id: string | undefined): void {
    const p = this.builtIns.find((x) => x.id === id) ?? this.user.find((x) => x.id === id);
    if (p && p.id !== this.currentId) {
      this.adapter.write(this.adapter.fromValue(p.value));
      this.currentId = p.id;
      this.modified = false;
    }
    this.redraw();
  }

  /** Call after every edit of the object. */
  valuesChanged(): void {
    const cur = this.current();
    if (cur) this.modified = !this.equal(this.adapter.toValue(this.adapter.read()), cur.value);
    this.redraw();
  }

  async save(): Promise<void> {
    const cur = this.current();
    if (cur && this.isUserPreset()) {
      const value = this.adapter.toValue(this.adapter.read());
      cur.value = value;
      await this.store.put({ id: cur.id, name: cur.name, value });
      this.modified = false;
      this.redraw();
      showInfoToast(tr.translate('saved', 'Preset saved'));
      return;
    }
    await this.saveAs();
  }

  async saveAs(): Promise<void> {
    const names = this.user.map((p) => p.name);
    const proposed = proposePresetName(this.current()?.name, names);
    const name = await promptForText(tr.translate('name', 'Preset name'), proposed, tr.translate('save-as-title', 'Save preset as'), {
      validator: (t) => t.trim() !== '' && !names.includes(t.trim()),
    });
    if (name === undefined) return;
    const preset = { id: this.store.newId(), name, value: this.adapter.toValue(this.adapter.read()) };
    await this.store.put(preset);
    this.user.push(preset);
    this.currentId = preset.id;
    this.modified = false;
    this.redraw();
    showInfoToast(tr.translate('saved', 'Preset saved'));
  }

  async rename(): Promise<void> {
    const cur = this.current();
    if (!cur || !this.isUserPreset()) return;
    const others = this.user.filter((p) => p !== cur).map((p) => p.name);
    const name = await promptForText(tr.translate('name', 'Preset name'), cur.name, tr.translate('rename-title', 'Rename preset'), {
      validator: (t) => t.trim() !== '' && !others.includes(t.trim()),
    });
    if (name === undefined || name === cur.name) return;
    cur.name = name;
    await this.store.put({ ...cur });
    this.redraw();
  }

  async remove(): Promise<void> {
    const cur = this.current();
    if (!cur || !this.isUserPreset()) return;
    const r = await confirmDialog(tr.translate('delete-title', 'Delete preset?'), `"${cur.name}"`);
    if (r !== 'OK') return;
    await this.store.remove(cur.id);
    this.user = this.user.filter((p) => p !== cur);
    this.currentId = undefined;
    this.modified = false;
    this.redraw();
  }

  revert(): void {
    this.adapter.write(this.adapter.fromValue(this.openedValue));
    this.selectMatching(this.openedValue);
    this.redraw();
  }
}

/** Reads the user presets, records the opened value and selects the matching preset. */
export async function loadPresets<T>(bar: PresetBar<T>, live: T): Promise<void> {
  bar.user = await bar.store.list();
  bar.openedValue = bar.adapter.toValue(live);
  bar.selectMatching(bar.openedValue);
  bar.redraw();
}

export function rememberLast<T>(bar: PresetBar<T>): PresetBar<T> {
  bar.rememberLastValue = true;
  return bar;
}

/** Writes the current value into the store's "@last" slot (with remember-last). */
export async function storeLast<T>(bar: PresetBar<T>): Promise<void> {
  if (!bar.rememberLastValue) return;
  await bar.store.put({ id: '@last', name: '@last', value: bar.adapter.toValue(bar.adapter.read()) });
}

export function selectMatchingPreset<T>(bar: PresetBar<T>, value: T): void {
  bar.selectMatching(bar.adapter.toValue(value));
  bar.redraw();
}
