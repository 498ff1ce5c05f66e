// What the keyboard box shows: the names of keys, and the bookkeeping of the keys recently
// pressed and still held. Times are passed in, so the fading of keys is plain arithmetic.

export const MODIFIER_KEYS = ['Meta', 'Control', 'Alt', 'Shift'] as const;
export type ModifierKey = (typeof MODIFIER_KEYS)[number];

const MAC_MODIFIERS: Record<ModifierKey, string> = { Meta: '⌘', Control: '⌃', Alt: '⌥', Shift: '⇧' };
const OTHER_MODIFIERS: Record<ModifierKey, string> = { Meta: 'Meta', Control: 'Ctrl', Alt: 'Alt', Shift: 'Shift' };

const NAMED_KEYS: Readonly<Record<string, string>> = {
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Enter: '↵',
  Backspace: '⌫',
  Delete: '⌦',
  Escape: 'Esc',
  Tab: '⇥',
  CapsLock: '⇪',
};

/** Held modifiers are shown first, in this order. */
const MODIFIER_ORDER = ['⌘', 'Cmd', 'Meta', '⌃', 'Ctrl', '⌥', 'Alt', 'Option', '⇧', 'Shift'];

export function isModifierKey(key: string): key is ModifierKey {
  return (MODIFIER_KEYS as readonly string[]).includes(key);
}

/** The name of a key (a key event's `key`) as the box shows it. */
export function keyLabel(key: string, mac: boolean, spaceLabel: string): string {
  if (isModifierKey(key)) return (mac ? MAC_MODIFIERS : OTHER_MODIFIERS)[key];
  if (key === ' ') return spaceLabel;
  const named = NAMED_KEYS[key];
  if (named) return named;
  if ([...key].length === 1) {
    // A single letter in upper case; a character without a one-letter capital ("ß") stays.
    const upper = key.toUpperCase();
    return [...upper].length === 1 ? upper : key;
  }
  return key;
}

/** The modifier flags a key event reports as held. */
export interface ModifierFlags {
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

function flagOf(modifier: ModifierKey, flags: ModifierFlags): boolean {
  switch (modifier) {
    case 'Meta':
      return flags.metaKey;
    case 'Control':
      return flags.ctrlKey;
    case 'Alt':
      return flags.altKey;
    case 'Shift':
      return flags.shiftKey;
  }
}

export interface ShownKey {
  readonly label: string;
  /** Still held down. */
  readonly held: boolean;
  /** Released long enough ago to be drawn fading. */
  readonly fading: boolean;
}

interface QueuedKey {
  readonly key: string;
  readonly label: string;
  pressedAt: number;
  releasedAt: number | null;
}

export const KEY_QUEUE_LENGTH = 10;
/** A released key is drawn fading after this long. */
export const KEY_FADE_AFTER_RELEASE_MS = 500;
/** A key that is not held disappears this long after its press. */
export const KEY_SHOWN_AFTER_PRESS_MS = 2000;

/**
 * Keys are told apart by their shown name, so "a" and "A" (the same key with and without
 * Shift) are one key.
 */
export class KeyboardState {
  private queue: QueuedKey[] = [];
  /** Shown name → the event key of the keys held now. */
  private readonly pressed = new Map<string, string>();
  /** Keys pressed while a modifier was held, by modifier: they count as released with it. */
  private readonly pressedUnder = new Map<ModifierKey, Set<string>>();

  constructor(
    private readonly mac: boolean,
    private readonly spaceLabel: () => string,
  ) {}

  private labelOf(key: string): string {
    return keyLabel(key, this.mac, this.spaceLabel());
  }

  keyDown(key: string, now: number, repeat = false): void {
    const label = this.labelOf(key);
    const modifier = isModifierKey(key);
    if (!modifier) {
      // The browser does not always report the release of a key pressed with a modifier held.
      for (const held of this.pressed.values()) {
        if (isModifierKey(held) && held !== key) {
          let set = this.pressedUnder.get(held);
          if (!set) this.pressedUnder.set(held, (set = new Set()));
          set.add(label);
        }
      }
    }
    this.pressed.set(label, key);
    if (repeat) return;
    const queued = modifier ? this.queue.find((q) => q.label === label) : undefined;
    if (queued) {
      // A modifier stays in the queue once.
      queued.pressedAt = now;
      queued.releasedAt = null;
      return;
    }
    this.queue.push({ key, label, pressedAt: now, releasedAt: null });
    if (this.queue.length > KEY_QUEUE_LENGTH) this.queue.splice(0, this.queue.length - KEY_QUEUE_LENGTH);
  }

  /** A key released; `flags` are the modifiers the event still reports as held. */
  keyUp(key: string, flags: ModifierFlags, now: number): void {
    this.release(this.labelOf(key), now);
    for (const [label, held] of [...this.pressed]) {
      if (isModifierKey(held) && !flagOf(held, flags)) this.release(label, now);
    }
  }

  private release(label: string, now: number): void {
    const key = this.pressed.get(label);
    if (key === undefined) return;
    this.pressed.delete(label);
    for (const set of this.pressedUnder.values()) set.delete(label);
    for (const q of this.queue) if (q.label === label && q.releasedAt === null) q.releasedAt = now;
    if (isModifierKey(key)) {
      const under = this.pressedUnder.get(key);
      this.pressedUnder.delete(key);
      for (const other of under ?? []) this.release(other, now);
    }
  }

  /** Whether any key is held. */
  anyHeld(): boolean {
    return this.pressed.size > 0;
  }

  /** Forgets every key (the window lost the keyboard). */
  clear(): void {
    this.queue = [];
    this.pressed.clear();
    this.pressedUnder.clear();
  }

  /** Forgets the keys that are no longer held (the box faded out). */
  clearReleased(): void {
    this.queue = this.queue.filter((q) => this.pressed.has(q.label));
  }

  private expired(q: QueuedKey, now: number): boolean {
    return !this.pressed.has(q.label) && now - q.pressedAt >= KEY_SHOWN_AFTER_PRESS_MS;
  }

  /**
   * What the box shows now: the held modifiers first, then the queued keys once each, in the
   * order they were first pressed. Keys gone for good are dropped from the queue.
   */
  shown(now: number): ShownKey[] {
    this.queue = this.queue.filter((q) => !this.expired(q, now));
    const out: ShownKey[] = [];
    const seen = new Set<string>();
    const heldModifiers = [...this.pressed]
      .filter(([, key]) => isModifierKey(key))
      .map(([label]) => label)
      .sort((a, b) => MODIFIER_ORDER.indexOf(a) - MODIFIER_ORDER.indexOf(b));
    for (const label of heldModifiers) {
      seen.add(label);
      out.push({ label, held: true, fading: false });
    }
    for (const q of this.queue) {
      if (seen.has(q.label)) continue;
      seen.add(q.label);
      // The latest press of a key tells how it is drawn.
      const latest = this.queue.findLast((o) => o.label === q.label)!;
      const held = this.pressed.has(q.label);
      const fading = !held && latest.releasedAt !== null && now - latest.releasedAt >= KEY_FADE_AFTER_RELEASE_MS;
      out.push({ label: q.label, held, fading });
    }
    return out;
  }

  /** When what `shown` answers changes next without a key event (null: not by itself). */
  nextChange(now: number): number | null {
    let next: number | null = null;
    const consider = (t: number) => {
      if (t > now && (next === null || t < next)) next = t;
    };
    for (const q of this.queue) {
      if (this.pressed.has(q.label)) continue;
      if (q.releasedAt !== null) consider(q.releasedAt + KEY_FADE_AFTER_RELEASE_MS);
      consider(q.pressedAt + KEY_SHOWN_AFTER_PRESS_MS);
    }
    return next;
  }
}
