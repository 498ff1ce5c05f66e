// Recording shortcuts: a field that takes the next key press as its value, and
// the settings-dialog row that edits the list of keys of one command.

import { buildElement } from '../foundation/dom';
import { lookupTranslation, currentTranslationService, makeTranslator } from '../foundation/i18n';
import { type SettingOption, getShortcutsValue } from '../foundation/settings';
import { formatShortcut, shortcutOfEvent } from '../foundation/shortcuts';
import { Button, Icon } from '../toolkit/buttons';
import { builtinIcon } from '../toolkit/icons';
import { Widget, applyAria } from '../toolkit/widget';
import {
  type KeyboardManager,
  type ShortcutCommand,
  commandOfSettingId,
  shortcutSettingId,
} from '../editor/keyboard';

/** How long a newly recorded shortcut is highlighted. */
export const UPDATED_FLASH_MS = 120;

// Shortcut input -----------------------------------------------------------------

export class ShortcutInput extends Widget {
  value = '';
  clearable = true;
  placeholder: string | undefined;
  recording = false;
  field: HTMLInputElement | undefined;
  private clearButton: HTMLElement | undefined;
  private changeHandler: ((shortcut: string) => void) | undefined;
  private clearHandler: (() => void) | undefined;
  private flashTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(shortcut = '') {
    super();
    this.value = shortcut;
    this.focusable = true;
    this.translationNamespace = 'app';
    this.translationPrefix = 'shortcut-input';
  }

  override render(): void {
    super.render();
    const tr = makeTranslator('app', 'shortcut-input');
    const c = this.container!;
    c.classList.add('shortcut-input');
    const holder = buildElement('div', { class: 'string-input-container' });
    holder.style.position = 'relative';
    holder.style.display = 'inline-block';
    const field = buildElement('input', { type: 'text' });
    field.readOnly = true;
    field.style.width = '100px';
    applyAria(this, field);
    if (!field.hasAttribute('aria-label') && !field.hasAttribute('aria-labelledby'))
      field.setAttribute('aria-label', this.hint ?? tr.translate('label', 'Shortcut'));
    field.addEventListener('focus', () => this.startRecording());
    field.addEventListener('blur', () => this.stopRecording());
    field.addEventListener('keydown', (e) => this.keyPressed(e));
    holder.appendChild(field);
    this.field = field;
    const clear = buildElement('span', { class: 'clear-button clickable no-select' });
    clear.textContent = '×';
    clear.title = tr.translate('clear', 'Clear');
    const st = clear.style;
    st.position = 'absolute';
    st.right = '6px';
    st.top = '50%';
    st.transform = 'translateY(-50%)';
    // Keeps the focus (and so the recording) in the field while the button is pressed.
    clear.addEventListener('mousedown', (e) => e.preventDefault());
    clear.addEventListener('click', (e) => {
      e.stopPropagation();
      this.clear();
    });
    holder.appendChild(clear);
    this.clearButton = clear;
    c.appendChild(holder);
    c.addEventListener('click', () => {
      if (this.disabled) return;
      if (document.activeElement === field) this.startRecording();
      else field.focus();
    });
    this.updateDisplay();
  }

  /** The accessible name belongs to the field, not to its holder. */
  protected override writeAria(_element: Element): void {}

  /** Sets the shortcut; reported unless silent. */
  setValue(shortcut: string, silent = false): this {
    const changed = shortcut !== this.value;
    this.value = shortcut;
    this.updateDisplay();
    if (!silent && changed) this.changeHandler?.(shortcut);
    return this;
  }

  getValue(): string {
    return this.value;
  }

  onChange(handler: (shortcut: string) => void): this {
    this.changeHandler = handler;
    return this;
  }

  /** Called after the clear button emptied the field. */
  onClear(handler: () => void): this {
    this.clearHandler = handler;
    return this;
  }

  /** The text shown while recording an empty shortcut. */
  setPlaceholder(text: string | undefined): this {
    this.placeholder = text;
    this.updateDisplay();
    return this;
  }

  setClearable(flag: boolean): this {
    this.clearable = flag;
    this.updateDisplay();
    return this;
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    if (flag) this.stopRecording();
    this.updateDisplay();
    return this;
  }

  override focus(): void {
    this.getElement();
    this.field?.focus();
  }

  /** Empties the shortcut (reported), tells the clear callback and focuses the field. */
  clear(): void {
    this.setValue('');
    this.clearHandler?.();
    this.field?.focus();
  }

  override destroy(): void {
    if (this.flashTimer !== undefined) clearTimeout(this.flashTimer);
    this.flashTimer = undefined;
    super.destroy();
  }

  private startRecording(): void {
    if (this.disabled || this.recording) return;
    this.recording = true;
    this.updateDisplay();
  }

  private stopRecording(): void {
    if (!this.recording) return;
    this.recording = false;
    this.updateDisplay();
  }

  private keyPressed(e: KeyboardEvent): void {
    if (!this.recording || e.key === 'Tab' || typeof e.key !== 'string') return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') {
      this.stopRecording();
      return;
    }
    this.setValue(shortcutOfEvent(e));
    this.flash();
  }

  private flash(): void {
    const field = this.field;
    if (!field) return;
    field.classList.add('updated');
    if (this.flashTimer !== undefined) clearTimeout(this.flashTimer);
    this.flashTimer = setTimeout(() => {
      this.flashTimer = undefined;
      field.classList.remove('updated');
    }, UPDATED_FLASH_MS);
  }

  private updateDisplay(): void {
    const field = this.field;
    if (!field) return;
    const tr = makeTranslator('app', 'shortcut-input');
    const empty = this.value === '';
    field.classList.toggle('recording', this.recording);
    field.classList.toggle('is-empty', empty);
    field.classList.toggle('placeholder', empty && this.recording);
    if (!empty) field.value = formatShortcut(this.value);
    else if (this.recording)
      field.value = this.placeholder ?? tr.translate('recording', 'Press shortcut…');
    else field.value = tr.translate('none', '<none>');
    field.disabled = this.disabled;
    field.classList.toggle('disabled', this.disabled);
    field.tabIndex = this.disabled ? -1 : 0;
    if (this.clearButton) {
      const show = !empty && this.clearable && !this.disabled;
      this.clearButton.style.display = show ? '' : 'none';
    }
  }
}

// Shortcut setting editor ------------------------------------------------------

/**
 * Trimmed, empty entries dropped, later duplicates dropped regardless of case:
 * the form in which shortcut lists are compared and stored.
 */
export function normalizeShortcutList(keys: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of keys) {
    const key = raw.trim();
    const folded = key.toLowerCase();
    if (!key || seen.has(folded)) continue;
    seen.add(folded);
    out.push(key);
  }
  return out;
}

/** Whether two shortcut lists are the same once normalised (in order, case aside). */
export function sameShortcutList(a: readonly string[], b: readonly string[]): boolean {
  const x = normalizeShortcutList(a);
  const y = normalizeShortcutList(b);
  return x.length === y.length && x.every((k, i) => k.toLowerCase() === y[i]!.toLowerCase());
}

/** The translated label of a setting; the settings dialog may supply its own lookup. */
export type SettingLabelLookup = (option: SettingOption) => string | undefined;

function defaultSettingLabel(option: SettingOption): string | undefined {
  const fallback = option.label || undefined;
  return (
    lookupTranslation(
      currentTranslationService(),
      option.translationNamespace ?? 'app',
      'settings-dialog/' + option.id,
      fallback ?? '',
    ) || fallback
  );
}

interface ShortcutRow {
  element: HTMLElement;
  input: ShortcutInput;
  warning: Icon;
}

export interface ShortcutSettingEditorOptions {
  /** The translated label of a conflicting command's setting. */
  labelOf?: SettingLabelLookup;
}

/**
 * The editor of one "COMMANDSHORTCUTS" setting: one input per key and an
 * "Add" button. Edits are only reported; the settings dialog stores them on OK.
 */
export class ShortcutSettingEditor extends Widget {
  readonly manager: KeyboardManager;
  readonly option: SettingOption;
  /** The mode and command id the setting belongs to. */
  readonly mode: string | undefined;
  readonly commandId: string;
  private value: string[];
  private rows: ShortcutRow[] = [];
  private changeHandler: ((keys: string[]) => void) | undefined;
  private readonly labelOf: SettingLabelLookup;
  private list: HTMLElement | undefined;
  /** The id of the element that labels every input of the row (the setting's label). */
  inputsLabelledBy: string | undefined;

  constructor(
    manager: KeyboardManager,
    option: SettingOption,
    options: ShortcutSettingEditorOptions = {},
  ) {
    super();
    this.manager = manager;
    this.option = option;
    const { mode, id } = commandOfSettingId(option.id);
    this.mode = mode;
    this.commandId = id;
    this.labelOf = options.labelOf ?? defaultSettingLabel;
    this.value = manager.settings.options.has(option.id)
      ? getShortcutsValue(manager.settings, option.id)
      : [];
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('shortcut-setting-editor');
    c.style.display = 'flex';
    c.style.flexWrap = 'wrap';
    c.style.alignItems = 'center';
    c.style.gap = '4px';
    this.list = c;
    for (const row of this.rows) row.input.destroy();
    this.rows = [];
    const keys = this.value.length > 0 ? this.value : [''];
    for (const key of keys) this.appendRow(key);
    const appTr = makeTranslator('app');
    const add = new Button(appTr.translate('add-shortcut', 'Add'), builtinIcon('plus'));
    add.getElement().classList.add('add-shortcut');
    add.onClick(() => {
      const row = this.appendRow('');
      row.input.focus();
    });
    c.appendChild(add.getElement());
  }

  getValue(): string[] {
    return [...this.value];
  }

  /** Replaces the keys shown; reported unless silent. */
  setValue(keys: readonly string[], silent = false): this {
    const next = normalizeShortcutList(keys);
    const changed = !sameList(next, this.value);
    this.value = next;
    this.refresh();
    if (changed && !silent) this.changeHandler?.(this.getValue());
    return this;
  }

  onChange(handler: (keys: string[]) => void): this {
    this.changeHandler = handler;
    return this;
  }

  defaultValue(): string[] {
    const d = this.option.defaultValue;
    return Array.isArray(d) ? [...d] : [];
  }

  /** Whether the keys are the declared defaults. */
  isDefault(): boolean {
    return sameShortcutList(this.value, this.defaultValue());
  }

  /** Marks the inputs whose key another command of this mode (or of every mode) also has. */
  updateConflicts(): void {
    const tr = makeTranslator('app', 'shortcut-input');
    for (const row of this.rows) {
      const key = row.input.getValue().trim();
      const conflicts = key ? this.manager.commandsForKey(key, this.mode, this.commandId) : [];
      row.input.getElement();
      const field = row.input.field!;
      field.classList.toggle('shortcut-conflict', conflicts.length > 0);
      if (conflicts.length > 0) {
        const names = conflicts.map((c) => this.commandLabel(c)).join(', ');
        row.warning.setHint(tr.translate('conflicts-with', 'Conflicts with: ') + names);
        row.warning.show();
      } else {
        row.warning.setHint(undefined);
        row.warning.hide();
      }
    }
  }

  override destroy(): void {
    for (const row of this.rows) row.input.destroy();
    super.destroy();
  }

  private commandLabel(command: ShortcutCommand): string {
    const option = this.manager.settings.options.get(shortcutSettingId(command.id, command.mode));
    return (option && this.labelOf(option)) || command.description || command.id;
  }

  private appendRow(key: string): ShortcutRow {
    const element = buildElement('div', { class: 'shortcut-row' });
    element.style.display = 'inline-flex';
    element.style.alignItems = 'center';
    const input = new ShortcutInput(key).setClearable(true);
    input.ariaLabelledBy = this.inputsLabelledBy;
    const warning = new Icon(builtinIcon('warning'), 'smaller');
    warning.cssClasses.push('warning-color');
    warning.hide();
    const row: ShortcutRow = { element, input, warning };
    input.onChange(() => this.collect());
    input.onClear(() => this.removeRow(row));
    element.appendChild(input.getElement());
    element.appendChild(warning.getElement());
    const addButton = this.list?.querySelector(':scope > .add-shortcut');
    if (addButton) this.list!.insertBefore(element, addButton);
    else this.list?.appendChild(element);
    this.rows.push(row);
    this.updateConflicts();
    return row;
  }

  private removeRow(row: ShortcutRow): void {
    const i = this.rows.indexOf(row);
    if (i < 0) return;
    this.rows.splice(i, 1);
    row.element.remove();
    row.input.destroy();
    this.collect();
  }

  private collect(): void {
    const next = this.rows.map((r) => r.input.getValue().trim()).filter((k) => k !== '');
    this.updateConflicts();
    if (sameList(next, this.value)) return;
    this.value = next;
    this.changeHandler?.(this.getValue());
  }
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/** The settings dialog's part of a shortcut row: the widget and how to show a value set from outside. */
export interface ShortcutSettingControl {
  widget: ShortcutSettingEditor;
  show(value: unknown): void;
}

/**
 * Makes the shortcut rows of the settings dialog: `changed` receives each new
 * list of keys, `labelId` names the element that labels the row.
 */
export function shortcutSettingEditorFactory(
  manager: KeyboardManager,
  options: ShortcutSettingEditorOptions = {},
): (
  option: SettingOption,
  keys: readonly string[],
  changed: (keys: string[]) => void,
  labelId: string,
) => ShortcutSettingControl {
  return (option, keys, changed, labelId) => {
    const editor = new ShortcutSettingEditor(manager, option, options);
    editor.inputsLabelledBy = labelId;
    editor.setValue(keys, true);
    editor.onChange(changed);
    return {
      widget: editor,
      show: (value) => {
        editor.setValue(
          Array.isArray(value) ? value.filter((v) => typeof v === 'string') : [],
          true,
        );
      },
    };
  };
}
