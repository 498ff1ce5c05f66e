// The light and dark themes: the root attribute that forces one, and the
// question whether the interface is dark right now.

export type ThemeSetting = 'system' | 'light' | 'dark';

/** "system" removes the forced theme; "light" and "dark" force it. */
export function applyThemeSetting(value: ThemeSetting | string, doc: Document = document): void {
  const root = doc.documentElement;
  if (value === 'light' || value === 'dark') root.setAttribute('data-force-theme', value);
  else root.removeAttribute('data-force-theme');
}

/** Luminance 0.299 r + 0.587 g + 0.114 b of a #rgb or #rrggbb colour, or undefined. */
export function hexLuminance(text: string): number | undefined {
  const t = text.trim();
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(t);
  if (!m) return undefined;
  const h = m[1]!.length === 3 ? [...m[1]!].map((d) => d + d).join('') : m[1]!;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16) / 255) as [number, number, number];
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

/**
 * Whether the interface is dark: the forced theme when one is set, else the
 * luminance of the computed default background, else the system preference.
 */
export function isDarkInterface(doc: Document = document): boolean {
  const forced = doc.documentElement.getAttribute('data-force-theme');
  if (forced === 'dark') return true;
  if (forced === 'light') return false;
  const bg = getComputedStyle(doc.documentElement).getPropertyValue('--default-background-color');
  const l = hexLuminance(bg);
  if (l !== undefined) return l < 0.5;
  return doc.defaultView?.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
}
