// Texture choice: the "gen:" id codec of generated textures, display names,
// the texture button, the texture selector and the generated-texture dialog.

import { buildElement } from '../foundation/dom';
import { createConfigKeys, type ConfigKeyDef } from '../foundation/config-keys';
import { makeTranslator, Translator } from '../foundation/i18n';
import { Color, parseColor } from '../geometry/color';
import { parseGeneratedTextureId, textureGeneratorSchema } from '../mesh/procedural';
import { Button, Checkbox } from './buttons';
import { ConfigPanel } from './config-panel';
import { ImageElement, setImageSource, setPlaceholderText, sizedImageElement } from './containers';
import { openDialog } from './dialogs';
import { SingleSelect } from './inputs';
import { addClass, enableWidthResize, FieldSet, Panel, setFixedHeight, setFixedWidth, Widget } from './widget';

/** What the texture widgets need of the texture store. */
export interface TextureStoreLike {
  listTextureIds(): string[];
  sourceOf(id: string): string | undefined;
  requestTexture(id: string, onSettled?: (state: unknown) => void): void;
  generateTexture(id: string, onSettled?: (state: unknown) => void): unknown;
  removeTexture(id: string): void;
}

const genTr = new Translator('app', 'generated-texture');
const selTr = new Translator('app', 'texture-selector');

/** Legacy textures end in ".r16" or contain ".r16.". */
export function isLegacyTexture(id: string): boolean {
  return id.endsWith('.r16') || id.includes('.r16.');
}

export function generatorParameters(name: string): readonly ConfigKeyDef[] {
  return textureGeneratorSchema(name) ?? [];
}

/** A parameter text read by its type; undefined when it is not set. */
export function readGeneratedParam(def: ConfigKeyDef, text: string | undefined): unknown {
  if (text === undefined || text === '') return undefined;
  switch (def.type) {
    case 'color':
      return parseColor(text);
    case 'b':
      return text === '1' || text === 'true';
    case 'i':
    case 'f': {
      const n = Number(text);
      return Number.isFinite(n) ? n : undefined;
    }
    default:
      return text;
  }
}

function defaultOf(def: ConfigKeyDef): unknown {
  return def.type === 'color' && typeof def.defaultValue === 'string' ? parseColor(def.defaultValue) : def.defaultValue;
}

function encodeValue(def: ConfigKeyDef, v: unknown): string {
  if (def.type === 'color') {
    const c = v instanceof Color ? v : parseColor(String(v));
    return c ? c.toHex6().toUpperCase() : '';
  }
  if (def.type === 'b') return v ? '1' : '0';
  return String(v);
}

function sameValue(def: ConfigKeyDef, a: unknown, b: unknown): boolean {
  if (a === undefined || b === undefined) return a === b;
  return encodeValue(def, a) === encodeValue(def, b);
}

/** The typed parameter values of an id for a generator's definitions. */
export function generatedTextureValues(id: string | undefined, defs: readonly ConfigKeyDef[]): Map<string, unknown> {
  const spec = parseGeneratedTextureId(id);
  const out = new Map<string, unknown>();
  if (!spec) return out;
  for (const d of defs) {
    const v = readGeneratedParam(d, spec.params.get(d.name));
    if (v !== undefined) out.set(d.name, v);
  }
  return out;
}

/** "gen:" and the name, then the parameters that are set and differ from their defaults. */
export function encodeGeneratedTextureId(
  name: string,
  values: ReadonlyMap<string, unknown>,
  defs: readonly ConfigKeyDef[],
): string {
  const pairs: string[] = [];
  for (const d of defs) {
    if (d.type === 'section') continue;
    const v = values.get(d.name);
    if (v === undefined || v === null) continue;
    if (sameValue(d, v, defaultOf(d))) continue;
    pairs.push(`${d.name}=${encodeValue(d, v)}`);
  }
  return pairs.length ? `gen:${name}:${pairs.join(',')}` : `gen:${name}`;
}

/** Whether two generated ids describe the same texture (parameter order does not matter). */
export function sameGeneratedTexture(a: string | undefined, b: string | undefined): boolean {
  const sa = parseGeneratedTextureId(a);
  const sb = parseGeneratedTextureId(b);
  if (!sa || !sb || sa.name !== sb.name) return false;
  const defs = generatorParameters(sa.name);
  return (
    encodeGeneratedTextureId(sa.name, generatedTextureValues(a, defs), defs) ===
    encodeGeneratedTextureId(sb.name, generatedTextureValues(b, defs), defs)
  );
}

/** The name shown for a texture id: a generated one by its generator and options. */
export function textureDisplayName(id: string): string {
  const spec = parseGeneratedTextureId(id);
  if (!spec) return id;
  const generator = genTr.translate(`generator.${spec.name}`, spec.name);
  const options = generatorParameters(spec.name)
    .filter((d) => d.type === 'enum' && spec.params.has(d.name))
    .map((d) => genTr.translate(`${d.name}.${spec.params.get(d.name)}`, spec.params.get(d.name)!));
  return options.length ? `${generator} · ${options.join(', ')}` : generator;
}

/** The colours of a generated texture's colour parameters (set or default), as #rrggbb. */
export function textureColors(id: string): string[] {
  const spec = parseGeneratedTextureId(id);
  if (!spec) return [];
  return generatorParameters(spec.name)
    .filter((d) => d.type === 'color')
    .map((d) => (readGeneratedParam(d, spec.params.get(d.name)) as Color | undefined) ?? (defaultOf(d) as Color | undefined))
    .filter((c): c is Color => c instanceof Color)
    .map((c) => c.toCss());
}

// Texture picture ------------------------------------------------------------------

function showTexture(image: ImageElement, store: TextureStoreLike | undefined, id: string | undefined): void {
  if (!id) {
    setPlaceholderText(image, selTr.translate('no-texture', 'No texture'));
    setImageSource(image, undefined);
    return;
  }
  const url = store?.sourceOf(id);
  if (url) {
    setImageSource(image, url);
    return;
  }
  setPlaceholderText(image, selTr.translate('missing-texture', 'Missing texture'));
  setImageSource(image, undefined);
  store?.requestTexture(id, () => {
    const later = store.sourceOf(id);
    if (later) setImageSource(image, later);
  });
}

export class TextureButton extends Widget {
  store: TextureStoreLike | undefined;
  value = '';
  readonly image = new ImageElement();
  private changeHandler: ((id: string) => void) | undefined;

  constructor(store?: TextureStoreLike) {
    super();
    this.store = store;
    addClass(this, 'texture-selector');
    this.image.setWidth(40).setHeight(40);
    addClass(this.image, 'hoverable');
    this.image.onClick(() => void this.open());
    this.image.setFocusable(true);
  }

  override render(): void {
    super.render();
    const img = this.image;
    img.ariaLabel = this.ariaLabel ?? selTr.translate('texture', 'Texture');
    img.cssClasses = img.cssClasses.filter((c) => c !== 'clickable');
    if (this.store) img.cssClasses.push('clickable');
    this.container!.appendChild(img.getElement());
    img.getElement().setAttribute('aria-label', img.ariaLabel);
    img.getElement().setAttribute('role', 'button');
    this.refreshPreview();
  }

  async open(): Promise<void> {
    if (!this.store || this.disabled) return;
    const id = await showTextureSelector(this.store, this.value);
    if (id !== undefined) this.setValue(id);
  }

  refreshPreview(): void {
    showTexture(this.image, this.store, this.value || undefined);
  }

  setValue(id: string, silent = false): this {
    this.value = id;
    if (this.container) this.refreshPreview();
    if (!silent) this.changeHandler?.(id);
    return this;
  }

  getValue(): string {
    return this.value;
  }

  onChange(handler: (id: string) => void): this {
    this.changeHandler = handler;
    return this;
  }

  setTextureStore(store: TextureStoreLike | undefined): this {
    this.store = store;
    return this.refresh();
  }
}

// Texture selector -----------------------------------------------------------------

/** Answers the chosen id ("" for no texture), or undefined when cancelled. */
export function showTextureSelector(store: TextureStoreLike, current: string | undefined): Promise<string | undefined> {
  let id = current ?? '';
  let legacy = !!current && isLegacyTexture(current);
  const listBox = buildElement('div', { class: 'list scrollable', role: 'listbox', 'aria-label': selTr.translate('textures', 'Textures') });
  listBox.style.flex = '1 1 auto';
  listBox.style.minHeight = '0';
  const preview = sizedImageElement();
  const adjust = new Button(selTr.translate('adjust', 'Adjust…'));
  adjust.setHint(selTr.translate('adjust-hint', 'Build a new texture starting from this one'));
  const refresh = (): void => {
    showTexture(preview, store, id || undefined);
    const spec = parseGeneratedTextureId(id);
    adjust.setDisabled(!spec || generatorParameters(spec.name).length === 0);
    for (const e of Array.from(listBox.children)) {
      const on = e.getAttribute('data-id') === id;
      e.classList.toggle('selected', on);
      e.setAttribute('aria-selected', on ? 'true' : 'false');
    }
  };
  const rebuild = (): void => {
    listBox.replaceChildren();
    const ids = store
      .listTextureIds()
      .filter((t) => legacy || !isLegacyTexture(t))
      .map((t) => ({ id: t, name: textureDisplayName(t) }))
      .sort((a, b) => a.name.localeCompare(b.name));
    for (const t of ids) {
      const e = buildElement('div', { class: 'texture-entry list-entry', 'data-id': t.id, role: 'option', title: t.id });
      for (const c of textureColors(t.id)) {
        const sw = buildElement('span', { class: 'texture-entry-swatch' });
        sw.style.background = c;
        e.appendChild(sw);
      }
      const name = buildElement('span', { class: 'no-select' });
      name.textContent = t.name;
      e.appendChild(name);
      e.addEventListener('click', () => {
        id = t.id;
        refresh();
      });
      listBox.appendChild(e);
    }
    refresh();
  };
  const none = new Button(selTr.translate('no-image', 'No image'));
  addClass(none, 'small', 'compact');
  none.onClick(() => {
    id = '';
    refresh();
  });
  const legacyBox = new Checkbox(selTr.translate('show-legacy', 'Show legacy'), selTr.translate('show-legacy-hint', 'Also list the textures from Kolmo 4'));
  legacyBox.setChecked(legacy);
  legacyBox.onChange((v) => {
    legacy = v;
    rebuild();
  });
  const generated = new Button(selTr.translate('new-generated', 'New generated…'));
  generated.setHint(selTr.translate('new-generated-hint', 'Build a texture from its description instead of a file'));
  const fromGenerator = async (start: string | undefined): Promise<void> => {
    const r = await showGeneratedTextureDialog(store, start);
    if (r !== undefined) {
      id = r;
      rebuild();
    }
  };
  generated.onClick(() => void fromGenerator(undefined));
  adjust.onClick(() => void fromGenerator(id));
  for (const b of [generated, adjust]) addClass(b, 'small', 'compact');
  const listWidget = new Widget();
  listWidget.container = listBox;
  const left = new FieldSet(selTr.translate('textures', 'Textures'), undefined, [none, legacyBox, listWidget, generated, adjust]);
  left.setDirection(2);
  setFixedWidth(left, 220);
  setFixedHeight(left, 400);
  enableWidthResize(left);
  const right = new Panel(0, [preview]);
  setFixedWidth(right, 400);
  setFixedHeight(right, 400);
  enableWidthResize(right);
  const content = new Panel(1, [left, right]);
  addClass(content, 'gap-8');
  rebuild();
  let answer: string | undefined;
  const d = openDialog(selTr.translate('title', 'Texture selection'), content, ['CLOSE', 'OK'], {
    onClose: (r) => {
      answer = r === 'OK' ? id : undefined;
    },
  });
  return d.result.then(() => answer);
}

// Generated-texture dialog ----------------------------------------------------------

const GENERATORS = ['brick', 'roof', 'rust', 'patina', 'stone', 'corrugated', 'surface', 'wood'];

/** Answers a "gen:" id, or undefined when cancelled or when no generator has parameters. */
export function showGeneratedTextureDialog(store: TextureStoreLike, start: string | undefined): Promise<string | undefined> {
  const offered = GENERATORS.filter((g) => generatorParameters(g).length > 0);
  if (offered.length === 0) return Promise.resolve(undefined);
  const startSpec = parseGeneratedTextureId(start);
  let generator = startSpec && offered.includes(startSpec.name) ? startSpec.name : offered[0]!;
  let values = startSpec && startSpec.name === generator ? generatedTextureValues(start, generatorParameters(generator)) : new Map<string, unknown>();
  const introduced = new Set<string>();
  let current = start && startSpec ? start : encodeGeneratedTextureId(generator, values, generatorParameters(generator));
  const previewBox = buildElement('div', { class: 'generated-texture-preview', role: 'img', 'aria-label': genTr.translate('preview', 'Preview') });
  previewBox.style.cssText = 'width: 100%; height: 100%; background-position: center; background-repeat: no-repeat; background-size: contain;';
  let tiled = false;
  const paint = (): void => {
    const url = store.sourceOf(current);
    previewBox.style.backgroundImage = url ? `url("${url}")` : '';
    previewBox.style.backgroundRepeat = tiled ? 'repeat' : 'no-repeat';
    previewBox.style.backgroundSize = tiled ? '50%' : 'contain';
  };
  const currentId = (): string => {
    const id = encodeGeneratedTextureId(generator, values, generatorParameters(generator));
    return start && sameGeneratedTexture(id, start) ? start : id;
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const schedule = (): void => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      current = currentId();
      if (store.sourceOf(current) === undefined) {
        introduced.add(current);
        store.generateTexture(current, () => paint());
      }
      paint();
    }, 120);
  };
  const panelHolder = new Panel(2);
  const buildPanel = (): void => {
    panelHolder.clear();
    const defs = generatorParameters(generator);
    const keys = createConfigKeys(
      defs,
      (name) => values.get(name),
      (name, _t, v) => {
        if (v === undefined) values.delete(name);
        else values.set(name, v);
      },
    );
    const panel = new ConfigPanel(keys, makeTranslator('app', `generated-texture/${generator}`));
    panel.onChange(schedule);
    panelHolder.addElement(panel);
  };
  const select = new SingleSelect(offered.map((g) => ({ id: g, text: genTr.translate(`generator.${g}`, g) })));
  select.ariaLabel = genTr.translate('texture', 'Texture');
  select.setValue(generator, true);
  select.onChange((g) => {
    if (!g || g === generator) return;
    generator = g;
    values = new Map();
    buildPanel();
    schedule();
  });
  const tiledBox = new Checkbox(genTr.translate('show-tiled', 'Show tiled'), genTr.translate('show-tiled-hint', 'Repeat the texture, so any seam at its edges shows'));
  tiledBox.onChange((v) => {
    tiled = v;
    paint();
  });
  buildPanel();
  const left = new FieldSet(genTr.translate('parameters', 'Parameters'), undefined, [select, panelHolder, tiledBox]);
  left.setDirection(2);
  addClass(left, 'scrollable');
  setFixedWidth(left, 260);
  setFixedHeight(left, 420);
  enableWidthResize(left);
  const previewWidget = new Widget();
  previewWidget.container = previewBox;
  const right = new Panel(0, [previewWidget]);
  setFixedWidth(right, 420);
  setFixedHeight(right, 420);
  enableWidthResize(right);
  const content = new Panel(1, [left, right]);
  addClass(content, 'gap-8');
  schedule();
  let answer: string | undefined;
  const d = openDialog(genTr.translate('title', 'Generated texture'), content, ['CLOSE', 'OK'], {
    onClose: (r) => {
      if (timer !== undefined) clearTimeout(timer);
      answer = r === 'OK' ? currentId() : undefined;
      // textures made only for trying out parameters leave the store again
      for (const id of introduced) if (id !== answer && id !== start) store.removeTexture(id);
    },
  });
  return d.result.then(() => answer);
}
