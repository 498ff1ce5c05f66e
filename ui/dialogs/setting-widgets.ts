// Small setting editors shared by dialogs that edit optional values: a
// yes / no select that can also leave a value unchanged, and the selects of
// the name display and the line style.

import { Translator } from '../foundation/i18n';
import { FieldLabel, Label } from '../toolkit/buttons';
import { SingleSelect } from '../toolkit/inputs';
import { addClass, Widget } from '../toolkit/widget';

const UNSET = 'undefined';

// The rail display dialog's texts: it is where these selects are shown.
const tr = new Translator('app', 'rail-display');

/** A caption, a select of "leave unchanged", "yes" and "no", and an optional note beside it. */
export class BooleanSetting extends Widget {
  readonly caption: FieldLabel;
  readonly select: SingleSelect;
  readonly note = new Label('');
  private changeHandler: ((value: boolean | undefined) => void) | undefined;

  constructor(label: string, unchangedText: string, yesText: string, noText: string) {
    super();
    this.caption = new FieldLabel(label);
    this.select = new SingleSelect([
      { id: UNSET, text: unchangedText },
      { id: 'true', text: yesText },
      { id: 'false', text: noText },
    ]);
    this.select.ariaLabel = label;
    this.select.setValue(UNSET, true);
    this.select.onChange((id) =>
      this.changeHandler?.(id === 'true' ? true : id === 'false' ? false : undefined),
    );
    addClass(this.note, 'boolean-setting-note');
    this.note.hide();
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('boolean-setting', 'left-content-right', 'center', 'no-height');
    const caption = addClass(this.caption, 'content');
    c.append(caption.getElement(), this.select.getElement(), this.note.getElement());
  }

  getValue(): boolean | undefined {
    const v = this.select.getValue();
    return v === 'true' ? true : v === 'false' ? false : undefined;
  }

  /** Shows the value without reporting it; undefined is "leave unchanged". */
  setValue(value: boolean | undefined): this {
    this.select.setValue(value === undefined ? UNSET : String(value), true);
    return this;
  }

  /** The note beside the select (for example that the value is overridden); none hides it. */
  setNote(text: string | undefined): this {
    this.note.setText(text ?? '');
    this.note.setHidden(!text);
    return this;
  }

  onChange(handler: (value: boolean | undefined) => void): this {
    this.changeHandler = handler;
    return this;
  }
}

/** How placed elements show their name: leave unchanged, none, short or long. */
export function nameModeSelect(label: string): SingleSelect {
  const s = new SingleSelect([
    { id: UNSET, text: tr.translate('leave-unchanged', 'leave unchanged') },
    { id: 'none', text: tr.translate('name-none', 'none') },
    { id: 'short', text: tr.translate('name-short', 'short') },
    { id: 'long', text: tr.translate('name-long', 'long') },
  ]);
  s.ariaLabel = label;
  s.setValue(UNSET, true);
  return addClass(s, 'name-mode-select');
}

/** A line style: leave unchanged, solid, dashed or dotted. */
export function lineStyleSelect(): SingleSelect {
  const s = new SingleSelect([
    { id: UNSET, text: tr.translate('leave-unchanged', 'leave unchanged') },
    { id: 'solid', text: tr.translate('line-solid', 'solid') },
    { id: 'dashed', text: tr.translate('line-dashed', 'dashed') },
    { id: 'dotted', text: tr.translate('line-dotted', 'dotted') },
  ]);
  s.ariaLabel = tr.translate('line-style', 'Line style');
  s.setValue(UNSET, true);
  return s;
}

/** The chosen value of a select made above; undefined for "leave unchanged". */
export function selectedOrUnset(select: SingleSelect): string | undefined {
  const v = select.getValue();
  return v === UNSET ? undefined : v;
}
