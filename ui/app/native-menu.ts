// The menu tree as the desktop shell's native menu bar of this window: the JSON tree the host
// builds its bar from, the enabled and checked states kept in step with the entries, and the
// host's clicks back to the entries' actions. Accelerators are labels only: the keys stay with
// the page's keyboard manager.

import { findMenuEntry, isMenuEntryEnabled, isSeparator, type MenuEntry } from '../toolkit/menu';

/** One node of the host's menu tree. */
export type NativeMenuNode =
  | { kind: 'submenu'; id: string; text: string; enabled: boolean; items: NativeMenuNode[]; icon?: NativeIcon }
  | { kind: 'item'; id: string; text: string; enabled: boolean; accelerator?: string }
  | { kind: 'check'; id: string; text: string; enabled: boolean; checked: boolean; accelerator?: string }
  | { kind: 'icon'; id: string; text: string; enabled: boolean; icon: NativeIcon; accelerator?: string }
  | { kind: 'predefined'; item: string; text?: string };

/** An icon as RGBA pixels, row by row, in base64. */
export interface NativeIcon {
  width: number;
  height: number;
  rgba: string;
}

/** The host's menu service of this window. */
export interface NativeMenuService {
  /** Makes the tree this window's menu bar. */
  setMenu(items: NativeMenuNode[]): Promise<void>;
  setEnabled(id: string, enabled: boolean): Promise<void>;
  setChecked(id: string, checked: boolean): Promise<void>;
}

export interface IconStyleOfTheme {
  color: string;
  size: number;
  oversampling: number;
}

/** Dark icons on a light window, light ones otherwise; 32 px (24 px drawn twice as large on Windows). */
export function iconStyle(theme: 'light' | 'dark', system: string): IconStyleOfTheme {
  const windows = system === 'windows';
  return { color: theme === 'light' ? '#222' : '#ddd', size: windows ? 24 : 32, oversampling: windows ? 2 : 1 };
}

/** Draws an entry's icon; null when it cannot. */
export type IconRasterizer = (icon: NonNullable<MenuEntry['icon']>, style: IconStyleOfTheme) => Promise<{ width: number; height: number; rgba: Uint8Array } | null>;

export interface NativeMenuOptions {
  /** The host's menu service; null where there is none. */
  service: NativeMenuService | null;
  /** The native accelerator of a shortcut string, undefined for none. */
  accelerator: (shortcut: string) => string | undefined;
  theme: () => 'light' | 'dark';
  system: string;
  rasterize?: IconRasterizer;
  log?: Pick<Console, 'log' | 'warn' | 'error'>;
}

interface Tracked {
  entry: MenuEntry;
  enabled: boolean;
  checked: boolean | undefined;
}

const PREDEFINED_EDIT: Record<string, string> = { copy: 'Copy', cut: 'Cut', paste: 'Paste' };

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

export class NativeMenu {
  /** Counts the builds started; only the newest build's result is used. */
  generation = 0;
  /** The items whose enabled or checked state follows a test, by id. */
  tracked = new Map<string, Tracked>();
  /** The tree the last used build was made from: clicks are looked up in it. */
  entries: MenuEntry[] = [];
  private readonly log: Pick<Console, 'log' | 'warn' | 'error'>;

  constructor(private readonly options: NativeMenuOptions) {
    this.log = options.log ?? console;
  }

  /**
   * Builds the native menu bar from the entries. A build overtaken by a later one while it
   * renders its icons is dropped. Answers whether this build became the menu bar.
   */
  async build(entries: readonly MenuEntry[]): Promise<boolean> {
    const service = this.options.service;
    if (!service) {
      this.log.log('[Menu] Menu API not available');
      return false;
    }
    if (entries.length === 0) {
      this.log.log('[Menu] menu entries are empty or undefined');
      return false;
    }
    const generation = ++this.generation;
    const style = iconStyle(this.options.theme(), this.options.system);
    const tracked = new Map<string, Tracked>();
    const items = await this.nodes(entries, style, tracked);
    if (generation !== this.generation) return false;
    // A tree the host shows already, with every state as it was sent, is not sent again:
    // the host would build the same bar once more (start-up builds it twice).
    const tree = JSON.stringify(items);
    if (tree !== this.shownTree) {
      this.shownTree = null;
      await service.setMenu(items);
      if (generation !== this.generation) return false;
      this.shownTree = tree;
    }
    this.tracked = tracked;
    this.entries = [...entries];
    return true;
  }

  /** The tree the host shows, as sent; null once a state was changed in the host since, or unknown. */
  private shownTree: string | null = null;

  private async nodes(entries: readonly MenuEntry[], style: IconStyleOfTheme, tracked: Map<string, Tracked>): Promise<NativeMenuNode[]> {
    const out: NativeMenuNode[] = [];
    for (const e of entries) out.push(await this.node(e, style, tracked));
    return out;
  }

  private async icon(e: MenuEntry, style: IconStyleOfTheme): Promise<NativeIcon | null> {
    const rasterize = this.options.rasterize;
    if (!e.icon || !rasterize) return null;
    try {
      const r = await rasterize(e.icon, style);
      return r ? { width: r.width, height: r.height, rgba: toBase64(r.rgba) } : null;
    } catch (err) {
      this.log.warn('[Menu] icon not drawn for', e.id, err);
      return null;
    }
  }

  private async node(e: MenuEntry, style: IconStyleOfTheme, tracked: Map<string, Tracked>): Promise<NativeMenuNode> {
    if (isSeparator(e)) return { kind: 'predefined', item: 'Separator' };
    if (e.predefinedItem) return e.title ? { kind: 'predefined', item: e.predefinedItem, text: e.title } : { kind: 'predefined', item: e.predefinedItem };
    const enabled = isMenuEntryEnabled(e);
    if (e.children) {
      const icon = await this.icon(e, style);
      const items = await this.nodes(e.children, style, tracked);
      return { kind: 'submenu', id: e.id, text: e.title, enabled, items, ...(icon ? { icon } : {}) };
    }
    const predefined = PREDEFINED_EDIT[e.id];
    if (predefined) return { kind: 'predefined', item: predefined, text: e.title };
    const accelerator = e.shortcut ? this.options.accelerator(e.shortcut) : undefined;
    const acc = accelerator ? { accelerator } : {};
    if (e.enabled || e.isChecked || e.disabled) {
      tracked.set(e.id, { entry: e, enabled, checked: e.isChecked ? e.isChecked() === true : undefined });
    }
    if (e.isChecked) return { kind: 'check', id: e.id, text: e.title, enabled, checked: e.isChecked() === true, ...acc };
    const icon = await this.icon(e, style);
    if (icon) return { kind: 'icon', id: e.id, text: e.title, enabled, icon, ...acc };
    return { kind: 'item', id: e.id, text: e.title, enabled, ...acc };
  }

  /** Brings the native items' enabled and checked states up to date, calling the host only for changes. */
  refreshStates(): void {
    const service = this.options.service;
    if (!service) return;
    for (const [id, t] of this.tracked) {
      const enabled = isMenuEntryEnabled(t.entry);
      if (enabled !== t.enabled) {
        t.enabled = enabled;
        this.shownTree = null;
        service.setEnabled(id, enabled).catch((e) => this.log.warn('[Menu] enabled state not set for', id, e));
      }
      if (t.entry.isChecked) {
        const checked = t.entry.isChecked() === true;
        if (checked !== t.checked) {
          t.checked = checked;
          this.shownTree = null;
          service.setChecked(id, checked).catch((e) => this.log.warn('[Menu] checked state not set for', id, e));
        }
      }
    }
  }

  /**
   * A click in the native menu: ignored unless it is meant for this window (no target, or this
   * window's label); the entry is looked up in the current tree and its action run with the id.
   * A check item toggles itself in the host, so its tracked state flips without a call.
   */
  click(payload: unknown, ownLabel: string): boolean {
    const { id, target } = clickPayload(payload);
    if (id === null) return false;
    if (target !== null && target !== ownLabel) return false;
    // A check item clicked in the host has toggled itself there.
    this.shownTree = null;
    const e = findMenuEntry(this.entries, id);
    if (!e?.action) return false;
    const t = this.tracked.get(id);
    if (t && t.checked !== undefined) t.checked = !t.checked;
    try {
      const result = (e.action as (id: string) => unknown)(id);
      if (result && typeof (result as Promise<unknown>).then === 'function') {
        (result as Promise<unknown>).then(undefined, (err) => this.log.error('Menu action failed:', id, err));
      }
    } catch (err) {
      this.log.error('Menu action failed:', id, err);
    }
    return true;
  }
}

/** The id and the target window of a click announcement, in either of its spellings and places. */
export function clickPayload(payload: unknown): { id: string | null; target: string | null } {
  const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});
  const top = rec(payload);
  const inner = rec(top.payload);
  const pick = (...values: unknown[]) => {
    for (const v of values) if (typeof v === 'string' && v !== '') return v;
    return null;
  };
  return {
    id: pick(inner.id, top.id),
    target: pick(inner.target_window_label, inner.targetWindowLabel, top.target_window_label, top.targetWindowLabel),
  };
}

/** The host's menu commands of this window through the shell's invoke. */
export function shellMenuService(invoke: (command: string, args?: unknown) => Promise<unknown>): NativeMenuService {
  return {
    setMenu: async (items) => {
      await invoke('menu:set_as_window_menu', { items });
    },
    setEnabled: async (id, enabled) => {
      await invoke('menu:set_enabled', { id, enabled });
    },
    setChecked: async (id, checked) => {
      await invoke('menu:set_checked', { id, checked });
    },
  };
}

/** Draws a vector-path icon (100 × 100 box) in the theme's colour on a canvas of the icon size. */
export function canvasIconRasterizer(makeCanvas: (size: number) => HTMLCanvasElement | OffscreenCanvas): IconRasterizer {
  return async (icon, style) => {
    if (icon.path === undefined || typeof Path2D !== 'function') return null;
    const size = style.size * style.oversampling;
    const canvas = makeCanvas(size);
    const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
    if (!ctx) return null;
    const s = icon.style ?? {};
    ctx.scale(size / (s.viewWidth ?? 100), size / (s.viewHeight ?? 100));
    ctx.lineWidth = s.strokeWidth ?? 3;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.strokeStyle = style.color;
    const path = new Path2D(icon.path);
    if (s.fill && s.fill !== 'none') {
      ctx.fillStyle = style.color;
      ctx.fill(path);
    }
    ctx.stroke(path);
    const data = ctx.getImageData(0, 0, size, size).data;
    return { width: size, height: size, rgba: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
  };
}
