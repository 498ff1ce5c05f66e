// The modal colour selector (palettes, custom editor and the bottom row with
// the swatches and the text field) and the colour button that opens it.

import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import {
  appSettings,
  declareBooleanSetting,
  declareStringListSetting,
  getStringListValue,
  setStringListValue,
} from '../foundation/settings';
import { Color } from '../geometry/color';
import { FieldLabel, IconButton, markTooltipKey, ToggleIconButton } from './buttons';
import { parseCssColor, webPaletteColors, WorkingColor } from './color-utils';
import {
  ColorChannelSlider,
  ColorPalette,
  drawColorSwatch,
  hsvRgb,
  markPaletteColor,
  removePaletteColor,
  SaturationValueSquare,
  setPaletteColors,
  type SwatchKind,
} from './color-widgets';
import { bindExpanderToSetting, Expander } from './containers';
import { openDialog, type DialogResult } from './dialogs';
import { builtinIcon } from './icons';
import { StringInput } from './inputs';
import { addClass, FieldSet, Panel, Widget } from './widget';

const tr = new Translator('app', 'color-selector');

export const DEFAULT_SELECTOR_COLOR = new Color(1, 0.31, 0.5);

// Used colours --------------------------------------------------------------------

export interface UsedColors {
  stroke: Color[];
  fill: Color[];
}

let usedColorsProvider: (() => UsedColors) | undefined;

/** Installs the provider of the colours used in the open plan; answers the previous one. */
export function setUsedColorsProvider(provider: (() => UsedColors) | undefined): (() => UsedColors) | undefined {
  const old = usedColorsProvider;
  usedColorsProvider = provider;
  return old;
}

// Settings ------------------------------------------------------------------------

const SECTION_SETTINGS = [
  'colorDialogShowUserPalette',
  'colorDialogShowUsedColors',
  'colorDialogShowWebPalette',
  'colorDialogShowCustomColor',
] as const;

function ensureSettings(): void {
  for (const id of SECTION_SETTINGS)
    if (!appSettings.options.has(id)) declareBooleanSetting(appSettings, id, undefined, undefined, undefined, true).hidden = true;
  if (!appSettings.options.has('favorite-colors')) {
    const o = declareStringListSetting(appSettings, 'favorite-colors', undefined, undefined, undefined, []);
    o.scope = 'site';
    o.hidden = true;
  }
}

let settingsSaver: (() => Promise<void>) | undefined;

/** How the selector saves changed settings (installed by the application). */
export function setColorSettingsSaver(saver: (() => Promise<void>) | undefined): void {
  settingsSaver = saver;
}

// The colour selector --------------------------------------------------------------

export interface ColorSelectorOptions {
  onLiveChange?: (c: Color | undefined) => void;
  hideNoColor?: boolean;
  nullable?: boolean;
  alphaEditable?: boolean;
  strokeColors?: Color[];
  fillColors?: Color[];
  showBookmarks?: boolean;
}

/** The open selector (for tests and the colour button): its parts by role. */
export interface ColorSelectorParts {
  working: WorkingColor;
  isUnset(): boolean;
  sliders: Record<'r' | 'g' | 'b' | 'a' | 'h' | 's' | 'v', ColorChannelSlider | undefined>;
  hueBar: ColorChannelSlider;
  square: SaturationValueSquare;
  text: StringInput;
  bookmarks: ColorPalette | undefined;
  web: ColorPalette;
}

export let lastColorSelector: ColorSelectorParts | undefined;

function caption(text: string, hint: string): HTMLElement {
  const l = new FieldLabel(text).getElement();
  l.title = hint;
  l.style.width = '1.5em';
  return l;
}

function cssRgba(c: Color): string {
  return `rgba(${Math.round(c.r * 255)}, ${Math.round(c.g * 255)}, ${Math.round(c.b * 255)}, ${c.a})`;
}

type SectionSetting = (typeof SECTION_SETTINGS)[number];

/** A section of the open selector and the expanded state its setting had when the dialog opened. */
interface Section {
  exp: Expander;
  setting: SectionSetting;
  before: boolean;
}

/**
 * What the parts of an open selector share: the colour being edited, its unset
 * state, and the update that follows every edit (set once all parts exist).
 */
interface SelectorState {
  readonly working: WorkingColor;
  readonly nullable: boolean;
  readonly alpha: boolean;
  unset: boolean;
  /** No update has run yet. */
  first: boolean;
  /** The text field is being read; the update leaves its text alone. */
  typing: boolean;
  bookmarksChanged: boolean;
  update: () => void;
}

/** The parts the update redraws besides those of ColorSelectorParts. */
interface BottomRow {
  panel: Panel;
  newSwatch: HTMLElement;
  text: StringInput;
  star: ToggleIconButton | undefined;
}

/** Opens the modal colour selector; the chosen colour arrives through onLiveChange. */
export function showColorSelector(initial: Color | undefined | null, options: ColorSelectorOptions = {}): Promise<DialogResult> {
  ensureSettings();
  const strokeColors = options.strokeColors ?? (options.fillColors ? [] : usedColorsProvider?.().stroke);
  const fillColors = options.fillColors ?? (options.strokeColors ? [] : usedColorsProvider?.().fill);
  const nullable = options.nullable === true;
  const initialColor = initial ? initial.clone() : undefined;
  const state: SelectorState = {
    working: new WorkingColor(initialColor ?? DEFAULT_SELECTOR_COLOR),
    nullable,
    alpha: options.alphaEditable === true,
    unset: nullable && !initialColor,
    first: true,
    typing: false,
    bookmarksChanged: false,
    update: () => {},
  };

  const content = new Panel(2);
  addClass(content, 'color-selector', 'no-height');
  const sections: Section[] = [];
  const section = (title: string, key: string, setting: SectionSetting, body: Widget): void => {
    content.addElement(selectorSection(sections, title, key, setting, body));
  };
  const bookmarks = options.showBookmarks ? bookmarkPalette(state) : undefined;
  if (bookmarks) section(tr.translate('uer-palette-label', 'Bookmarked Colors'), 'uer-palette-label', 'colorDialogShowUserPalette', bookmarks);
  if ((strokeColors && strokeColors.length) || (fillColors && fillColors.length))
    section(tr.translate('used-colors-label', 'Used colors'), 'used-colors-label', 'colorDialogShowUsedColors', usedColorsPanel(state, strokeColors ?? [], fillColors ?? []));
  const web = webPalette(state);
  section(tr.translate('web-palette-label', 'Web palette'), 'web-palette-label', 'colorDialogShowWebPalette', web);
  const custom = customEditor(state);
  section(tr.translate('custom-color-label', 'Custom'), 'custom-color-label', 'colorDialogShowCustomColor', custom.panel);
  const bottom = bottomRow(state, initialColor, options.hideNoColor === true, bookmarks);
  content.addElement(bottom.panel);

  const parts: ColorSelectorParts = {
    working: state.working,
    isUnset: () => state.unset,
    sliders: custom.sliders,
    hueBar: custom.hueBar,
    square: custom.square,
    text: bottom.text,
    bookmarks,
    web,
  };
  state.update = () => updateSelector(state, parts, bottom, options.onLiveChange);
  lastColorSelector = parts;

  const dialog = openDialog(tr.translate('title', 'Color Selector'), content, ['CLOSE', 'OK'], {
    headerIcons: [
      {
        icon: 'M50 8 A42 42 0 1 1 49.9 8 Z M36 38 C36 22 64 22 64 38 C64 50 50 50 50 62 M50 74 L50 76',
        tooltip: tr.translate('help', 'Help'),
        action: () => window.dispatchEvent(new CustomEvent('kolmo-help', { detail: 'color-selector-dialog' })),
      },
    ],
    onOpen: () => {
      parts.hueBar.draw((t) => {
        const [r, g, b] = hsvRgb(t, 1, 1);
        return `rgb(${r}, ${g}, ${b})`;
      });
      state.update();
    },
    onClose: () => storeSelectorSettings(bookmarks, state.bookmarksChanged, sections),
  });
  return dialog.result;
}

/** A section: an expander opened as its setting says; the setting is written when the dialog closes. */
function selectorSection(sections: Section[], title: string, key: string, setting: SectionSetting, body: Widget): Expander {
  const exp = new Expander(title, body);
  exp.translationKey = key;
  bindExpanderToSetting(exp, setting);
  exp.settingName = undefined; // written when the dialog closes
  sections.push({ exp, setting, before: appSettings.getBooleanValue(setting) });
  return exp;
}

/** Takes a colour picked from a palette. */
function pickColor(state: SelectorState, c: Color): void {
  state.working.setColor(c);
  state.unset = false;
  state.update();
}

/** The draggable palette of the bookmarked colours from "favorite-colors". */
function bookmarkPalette(state: SelectorState): ColorPalette {
  const bookmarks = new ColorPalette();
  bookmarks.draggable = true;
  bookmarks.ariaLabel = tr.translate('uer-palette-label', 'Bookmarked Colors');
  const stored = getStringListValue(appSettings, 'favorite-colors')
    .map((h) => parseCssColor('#' + h))
    .filter((c): c is Color => !!c);
  setPaletteColors(bookmarks, stored, false);
  bookmarks.onPick((c) => pickColor(state, c));
  bookmarks.onChange(() => {
    state.bookmarksChanged = true;
    state.update();
  });
  return bookmarks;
}

/** The stroke and fill colours used in the plan, each as a captioned palette in its given order. */
function usedColorsPanel(state: SelectorState, strokeColors: Color[], fillColors: Color[]): Panel {
  const used = new Panel(2);
  for (const [label, hint, colors] of [
    [tr.translate('stroke-colors', 'Stroke colors'), tr.translate('stroke-colors-hint', 'Colors used for lines'), strokeColors],
    [tr.translate('fill-colors', 'Fill colors'), tr.translate('fill-colors-hint', 'Colors used for filled objects'), fillColors],
  ] as const) {
    const l = new FieldLabel(label);
    l.hint = hint;
    const p = new ColorPalette();
    p.columns = 40;
    p.ariaLabel = label;
    setPaletteColors(p, colors, false);
    p.onPick((c) => pickColor(state, c));
    used.addElements([l, p]);
  }
  return used;
}

/** The sorted palette of the CSS colour names. */
function webPalette(state: SelectorState): ColorPalette {
  const web = new ColorPalette();
  web.columns = 40;
  web.ariaLabel = tr.translate('web-palette-label', 'Web palette');
  setPaletteColors(web, webPaletteColors(), false);
  web.onPick((c) => pickColor(state, c));
  return web;
}

/** The custom editor: the saturation/brightness square, the hue bar and the RGB(A) and HSV sliders. */
function customEditor(state: SelectorState): Pick<ColorSelectorParts, 'square' | 'hueBar' | 'sliders'> & { panel: Panel } {
  const working = state.working;
  const square = new SaturationValueSquare();
  const hueBar = new ColorChannelSlider(undefined, true);
  hueBar.ariaLabel = tr.translate('hue', 'Hue');
  const slider = (key: 'r' | 'g' | 'b' | 'a' | 'h' | 's' | 'v', text: string, hint: string, number: boolean): ColorChannelSlider => {
    const s = new ColorChannelSlider(caption(text, hint), false, number);
    s.ariaLabel = hint;
    if (key === 'a') s.checkerboard = true;
    return s;
  };
  const sliders: ColorSelectorParts['sliders'] = {
    r: slider('r', tr.translate('r', 'R'), tr.translate('red', 'Red'), true),
    g: slider('g', tr.translate('g', 'G'), tr.translate('green', 'Green'), true),
    b: slider('b', tr.translate('b', 'B'), tr.translate('blue', 'Blue'), true),
    a: state.alpha ? slider('a', tr.translate('a', 'A'), tr.translate('alpha', 'Alpha'), true) : undefined,
    h: slider('h', tr.translate('h', 'H'), tr.translate('hue', 'Hue'), false),
    s: slider('s', tr.translate('s', 'S'), tr.translate('saturation', 'Saturation'), false),
    v: slider('v', tr.translate('v', 'V'), tr.translate('brightness', 'Brightness'), false),
  };
  for (const ch of ['r', 'g', 'b', 'a'] as const)
    sliders[ch]?.onChange((v) => {
      working.setChannel(ch, v);
      state.unset = false;
      state.update();
    });
  for (const ch of ['h', 's', 'v'] as const)
    sliders[ch]!.onChange((v) => {
      working.setHsv(ch, v);
      state.unset = false;
      state.update();
    });
  hueBar.onChange((v) => {
    working.setHsv('h', v);
    state.unset = false;
    state.update();
  });
  square.onChange((s, v) => {
    working.s = s;
    working.setHsv('v', v);
    state.unset = false;
    state.update();
  });
  const rgb = new FieldSet(tr.translate('rgb', 'RGB'), undefined, [sliders.r, sliders.g, sliders.b, sliders.a]);
  const hsv = new FieldSet(tr.translate('hsv', 'HSV'), undefined, [sliders.h, sliders.s, sliders.v]);
  const panel = new Panel(1, [square, hueBar, new Panel(2, [rgb, hsv])]);
  addClass(panel, 'scrollable', 'gap-8');
  return { panel, square, hueBar, sliders };
}

/** The bottom row: the initial and the new swatch, "No color", "Unset", the text field and the bookmark star. */
function bottomRow(state: SelectorState, initialColor: Color | undefined, hideNoColor: boolean, bookmarks: ColorPalette | undefined): BottomRow {
  const { working, nullable, alpha } = state;
  const bottom = new Panel(1);
  addClass(bottom, 'center', 'gap-8', 'space-top');
  const swatchBox = (label: string): HTMLElement => {
    const b = buildElement('div', { class: 'icon medium', role: 'img', 'aria-label': label, title: label });
    return b;
  };
  const initialSwatch = swatchBox(tr.translate('initial-color', 'Initial color'));
  initialSwatch.classList.add('clickable');
  initialSwatch.appendChild(drawColorSwatch({ color: initialColor, unset: !initialColor, checkerboard: alpha }));
  initialSwatch.addEventListener('click', () => {
    if (initialColor) {
      working.setColor(initialColor);
      state.unset = false;
    } else if (nullable) state.unset = true;
    state.update();
  });
  const newSwatch = swatchBox(tr.translate('new-color', 'New color'));
  const wrapEl = (el: HTMLElement): Widget => {
    const w = new Widget();
    w.container = el;
    return w;
  };
  bottom.addElements([wrapEl(initialSwatch), wrapEl(newSwatch)]);
  if (!hideNoColor) {
    const none = new IconButton(builtinIcon('close'), tr.translate('no-color', 'No color'), 'no-color');
    none.getElement().classList.add('no-color-button');
    none.onClick(() => {
      working.setColor(new Color(working.color.r, working.color.g, working.color.b, 0));
      state.unset = false;
      state.update();
    });
    bottom.addElement(none);
  }
  if (nullable) {
    const clear = new IconButton(builtinIcon('trash'), tr.translate('unset', 'Unset'), 'unset');
    clear.getElement().classList.add('unset-button');
    clear.onClick(() => {
      state.unset = true;
      state.update();
    });
    bottom.addElement(clear);
  }
  const text = colorTextField(state);
  bottom.addElement(text);
  const star = bookmarks ? bookmarkStar(state, bookmarks) : undefined;
  if (star) bottom.addElement(star);
  return { panel: bottom, newSwatch, text, star };
}

/** The text field: CSS notations and the bare rrggbb(aa) form; an empty text unsets a nullable selector. */
function colorTextField(state: SelectorState): StringInput {
  const { working, nullable } = state;
  const text = new StringInput();
  text.ariaLabel = tr.translate('color-text', 'Color');
  text.setSize('small');
  text.onInput((t) => {
    state.typing = true;
    if (t.trim() === '' && nullable) state.unset = true;
    else {
      // the field shows rrggbbaa without "#" when alpha is editable; read that form too
      const bare = /^[0-9a-f]{6}([0-9a-f]{2})?$/i.test(t.trim());
      const c = parseCssColor(bare ? '#' + t.trim() : t);
      if (!c) {
        state.typing = false;
        return;
      }
      working.setColor(c);
      state.unset = false;
    }
    state.update();
    state.typing = false;
  });
  return text;
}

/** The star that adds the current colour to the bookmarks or removes it. */
function bookmarkStar(state: SelectorState, bookmarks: ColorPalette): ToggleIconButton {
  const working = state.working;
  const star = new ToggleIconButton(builtinIcon('star'), builtinIcon('star', 'currentColor'));
  star.setHint(tr.translate('bookmark', 'Bookmark the color'));
  star.onChange((on) => {
    if (state.unset) return;
    if (on && !bookmarks.hasColor(working.color)) bookmarks.colors.push(working.color.clone());
    if (!on) removePaletteColor(bookmarks, working.color);
    state.bookmarksChanged = true;
    bookmarks.refresh();
    state.update();
  });
  return star;
}

/**
 * Redraws every part for the current colour and reports it to onLiveChange,
 * except for the very first update of a selector that starts unset.
 */
function updateSelector(
  state: SelectorState,
  parts: ColorSelectorParts,
  bottom: BottomRow,
  onLiveChange: ((c: Color | undefined) => void) | undefined,
): void {
  const { working, alpha } = state;
  const { sliders, hueBar, square, text, web, bookmarks } = parts;
  const { newSwatch, star } = bottom;
  const c = working.color;
  const at = (f: (t: number) => Color): ((t: number) => string) => (t) => cssRgba(f(t));
  sliders.r!.draw(at((t) => new Color(t, c.g, c.b, 1)));
  sliders.g!.draw(at((t) => new Color(c.r, t, c.b, 1)));
  sliders.b!.draw(at((t) => new Color(c.r, c.g, t, 1)));
  sliders.a?.draw(at((t) => new Color(c.r, c.g, c.b, t)));
  const hsvAt = (h: number, s: number, v: number): string => {
    const [r, g, b] = hsvRgb(h, s, v);
    return `rgb(${r}, ${g}, ${b})`;
  };
  sliders.h!.draw((t) => hsvAt(t, working.s, working.v));
  sliders.s!.draw((t) => hsvAt(working.h, t, working.v));
  sliders.v!.draw((t) => hsvAt(working.h, working.s, t));
  square.draw(working.h);
  newSwatch.replaceChildren(drawColorSwatch({ color: state.unset ? undefined : c, unset: state.unset, checkerboard: alpha }));
  if (!state.typing) text.setValue(state.unset ? '' : alpha ? c.toHex() : c.toCss(), true);
  sliders.r!.setValue(c.r);
  sliders.g!.setValue(c.g);
  sliders.b!.setValue(c.b);
  sliders.a?.setValue(c.a);
  sliders.h!.setValue(working.h);
  sliders.s!.setValue(working.s);
  sliders.v!.setValue(working.v);
  hueBar.setValue(working.h);
  square.setValue(working.s, working.v);
  markPaletteColor(web, state.unset ? undefined : c);
  if (bookmarks) markPaletteColor(bookmarks, state.unset ? undefined : c);
  star?.setSelected(!state.unset && !!bookmarks?.hasColor(c), true);
  if (state.first && state.unset) {
    state.first = false;
    return;
  }
  state.first = false;
  onLiveChange?.(state.unset ? undefined : c.clone());
}

/** Stores a changed bookmark list and the sections' changed expanded states, and saves the settings when anything changed. */
function storeSelectorSettings(bookmarks: ColorPalette | undefined, bookmarksChanged: boolean, sections: readonly Section[]): void {
  let changed = false;
  if (bookmarks && bookmarksChanged) {
    setStringListValue(appSettings, 'favorite-colors', bookmarks.colors.map((c) => c.toHex()));
    changed = true;
  }
  for (const { exp, setting, before } of sections) {
    if (exp.expanded !== before) {
      appSettings.setBooleanValue(setting, exp.expanded);
      changed = true;
    }
  }
  if (changed && settingsSaver) settingsSaver().catch((e: unknown) => console.error('[color selector] saving settings failed', e));
}

// The colour button -----------------------------------------------------------------

export class ColorButton extends Widget {
  color: Color = new Color(0, 0, 0, 1);
  kind: SwatchKind = 'generic';
  nullable = false;
  unset = false;
  alphaEditable = false;
  hideNoColor = false;
  title: string | undefined;
  private changeHandler: ((c: Color | undefined) => void) | undefined;
  private inputHandler: ((c: Color | undefined) => void) | undefined;
  private clickOverride: (() => void) | undefined;

  constructor(title?: string, translationKey?: string) {
    super();
    this.title = title;
    this.translationKey = translationKey;
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('span');
    const open = (): void => {
      if (this.disabled) return;
      if (this.clickOverride) this.clickOverride();
      else void this.openSelector();
    };
    c.addEventListener('click', open);
    c.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      open();
    });
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.setAttribute('role', 'button');
    c.setAttribute('tabindex', this.disabled ? '-1' : '0');
    markTooltipKey(c, this.translationKey);
    const label = this.title ?? tr.translate('color-button', 'Color');
    c.setAttribute('aria-label', label);
    c.title = label;
    const inner = buildElement('div', { class: 'icon-button' });
    if (this.kind === 'generic') inner.classList.add('button', 'colorselector');
    const box = buildElement('span', { class: 'icon small' });
    box.appendChild(
      drawColorSwatch({
        color: this.unset ? undefined : this.color,
        unset: this.unset,
        checkerboard: this.alphaEditable,
        kind: this.kind,
        size: 25 / 2,
        stroke: this.kind === 'generic' ? 'var(--separator-color)' : undefined,
        strokeWidth: 2,
      }),
    );
    inner.appendChild(box);
    c.appendChild(inner);
  }

  async openSelector(): Promise<DialogResult> {
    const oldColor = this.color.clone();
    const oldUnset = this.unset;
    let live = false;
    let final: Color | undefined = this.unset ? undefined : this.color.clone();
    const r = await showColorSelector(this.unset ? undefined : this.color, {
      nullable: this.nullable,
      alphaEditable: this.alphaEditable,
      hideNoColor: this.hideNoColor,
      showBookmarks: true,
      onLiveChange: (c) => {
        live = true;
        final = c;
        if (c) {
          this.color = c.clone();
          this.unset = false;
        } else if (this.nullable) this.unset = true;
        this.refresh();
        this.inputHandler?.(c);
      },
    });
    if (r === 'OK') this.changeHandler?.(final ? final.clone() : undefined);
    else if (live) {
      this.color = oldColor;
      this.unset = oldUnset;
      this.refresh();
      this.inputHandler?.(oldUnset ? undefined : oldColor.clone());
    }
    return r;
  }

  setColor(c: Color | undefined | null): this {
    if (!c) this.unset = this.nullable;
    else {
      this.color = c.clone();
      this.unset = false;
    }
    return this.refresh();
  }

  getColor(): Color | undefined {
    return this.unset ? undefined : this.color.clone();
  }

  onChange(handler: (c: Color | undefined) => void): this {
    this.changeHandler = handler;
    return this;
  }

  onInput(handler: (c: Color | undefined) => void): this {
    this.inputHandler = handler;
    return this;
  }

  /** Replaces the selector. */
  onClick(handler: (() => void) | undefined): this {
    this.clickOverride = handler;
    return this;
  }

  setNullable(flag: boolean): this {
    this.nullable = flag;
    if (!flag) this.unset = false;
    return this.refresh();
  }
}

export function setColorIconKind(button: ColorButton, kind: SwatchKind): ColorButton {
  button.kind = kind;
  return button.refresh();
}

export function enableAlpha(button: ColorButton): ColorButton {
  button.alphaEditable = true;
  return button.refresh();
}

export function hideNoColorButton(button: ColorButton): ColorButton {
  button.hideNoColor = true;
  return button;
}

