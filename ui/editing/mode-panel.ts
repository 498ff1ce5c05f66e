// The small controls of the transform modes' panels: icon-less choice rows,
// number fields, triples of lengths and buttons, each labelled for assistive
// technology. Values set by the modes never report back as user input.

export interface ChoiceOption {
  id: string;
  text: string;
  hint: string;
}

/** Whether the mode was handed a page element to fill. */
export function isPageElement(panel: unknown): panel is HTMLElement {
  return typeof HTMLElement !== 'undefined' && panel instanceof HTMLElement;
}

export class ModePanel {
  readonly root: HTMLElement;

  constructor(readonly host: HTMLElement, className: string, label: string) {
    const doc = host.ownerDocument;
    this.root = doc.createElement('section');
    this.root.className = 'editing-mode-panel ' + className;
    this.root.setAttribute('aria-label', label);
    host.appendChild(this.root);
  }

  private el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, parent: HTMLElement = this.root): HTMLElementTagNameMap[K] {
    const e = this.host.ownerDocument.createElement(tag);
    e.className = className;
    parent.appendChild(e);
    return e;
  }

  row(): HTMLElement {
    return this.el('div', 'editing-row');
  }

  /** A group of toggle buttons; the chosen one is pressed. */
  choice(label: string, options: readonly ChoiceOption[], onChoose: (id: string) => void): ChoiceRow {
    const group = this.el('div', 'editing-choice');
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', label);
    const buttons = options.map((o) => {
      const b = this.el('button', 'editing-choice-button', group);
      b.type = 'button';
      b.dataset.choice = o.id;
      b.textContent = o.text;
      b.title = o.hint;
      b.addEventListener('click', () => onChoose(o.id));
      return b;
    });
    return new ChoiceRow(group, buttons);
  }

  /** A labelled number field reporting committed values. */
  number(label: string, onCommit: (value: number) => void, options: { step?: number; min?: number; max?: number; parent?: HTMLElement } = {}): NumberField {
    const wrap = this.el('label', 'editing-field', options.parent ?? this.root);
    const caption = this.el('span', 'editing-caption', wrap);
    caption.textContent = label;
    const input = this.el('input', 'editing-input', wrap);
    input.type = 'number';
    input.step = String(options.step ?? 'any');
    if (options.min !== undefined) input.min = String(options.min);
    if (options.max !== undefined) input.max = String(options.max);
    const field = new NumberField(wrap, input);
    input.addEventListener('change', () => {
      const v = Number(input.value);
      if (input.value.trim() !== '' && Number.isFinite(v)) onCommit(v);
    });
    return field;
  }

  /** Three labelled lengths (x, y, z) side by side or stacked. */
  triple(label: string, onCommit: (value: [number, number, number]) => void): TripleField {
    const box = this.el('fieldset', 'editing-triple');
    const legend = this.el('legend', 'editing-caption', box);
    legend.textContent = label;
    const fields: NumberField[] = [];
    const commit = () => onCommit([fields[0].value(), fields[1].value(), fields[2].value()]);
    for (const axis of ['X', 'Y', 'Z']) fields.push(this.number(axis, commit, { parent: box, step: 1 }));
    return new TripleField(box, fields);
  }

  button(text: string, onClick: () => void): HTMLButtonElement {
    const b = this.el('button', 'editing-button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
  }

  remove(): void {
    this.root.remove();
  }
}

export class ChoiceRow {
  constructor(
    readonly element: HTMLElement,
    readonly buttons: readonly HTMLButtonElement[],
  ) {}
  set(id: string): void {
    for (const b of this.buttons) b.setAttribute('aria-pressed', String(b.dataset.choice === id));
  }
  show(visible: boolean): void {
    this.element.hidden = !visible;
  }
}

export class NumberField {
  constructor(
    readonly element: HTMLElement,
    readonly input: HTMLInputElement,
  ) {}
  value(): number {
    const v = Number(this.input.value);
    return Number.isFinite(v) ? v : 0;
  }
  set(value: number, decimals = 3): void {
    const f = 10 ** decimals;
    this.input.value = String(Math.round(value * f) / f + 0);
  }
  show(visible: boolean): void {
    this.element.hidden = !visible;
  }
}

export class TripleField {
  constructor(
    readonly element: HTMLElement,
    readonly fields: readonly NumberField[],
  ) {}
  value(): [number, number, number] {
    return [this.fields[0].value(), this.fields[1].value(), this.fields[2].value()];
  }
  set(v: readonly [number, number, number]): void {
    this.fields.forEach((f, i) => f.set(v[i]));
  }
  show(visible: boolean): void {
    this.element.hidden = !visible;
  }
}
