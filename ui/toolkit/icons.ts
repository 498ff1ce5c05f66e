// The toolkit's own symbols as path data in a 100 x 100 box (stroked).

import { iconFromPath, type IconSource } from '../foundation/dom';

export const ICON_PATHS = {
  warning: 'M50 10 L92 88 L8 88 Z M50 38 L50 62 M50 74 L50 76',
  info: 'M50 8 A42 42 0 1 1 49.9 8 Z M50 44 L50 76 M50 28 L50 30',
  question:
    'M50 8 A42 42 0 1 1 49.9 8 Z M36 38 C36 22 64 22 64 38 C64 50 50 50 50 62 M50 74 L50 76',
  play: 'M30 18 L80 50 L30 82 Z',
  pause: 'M32 18 L32 82 M68 18 L68 82',
  boxEmpty: 'M15 15 L85 15 L85 85 L15 85 Z',
  boxTicked: 'M15 15 L85 15 L85 85 L15 85 Z M28 50 L45 68 L74 30',
  tick: 'M18 52 L40 74 L84 26',
  triangleDown: 'M20 30 L80 30 L50 75 Z',
  triangleRight: 'M30 20 L75 50 L30 80 Z',
  arrowLeft: 'M62 18 L30 50 L62 82',
  arrowRight: 'M38 18 L70 50 L38 82',
  arrowUp: 'M18 62 L50 30 L82 62',
  arrowDown: 'M18 38 L50 70 L82 38',
  save: 'M15 15 L72 15 L85 28 L85 85 L15 85 Z M30 15 L30 40 L66 40 L66 15 M28 85 L28 58 L72 58 L72 85',
  paste: 'M28 16 L20 16 L20 90 L80 90 L80 16 L72 16 M36 10 L64 10 L64 24 L36 24 Z M34 46 L66 46 M34 62 L66 62 M34 76 L56 76',
  copy: 'M32 28 L78 28 L78 88 L32 88 Z M22 72 L22 12 L66 12',
  trash: 'M18 24 L82 24 M40 24 L40 12 L60 12 L60 24 M26 24 L32 88 L68 88 L74 24 M42 38 L42 74 M58 38 L58 74',
  pencil: 'M20 80 L26 60 L66 20 L80 34 L40 74 Z M58 28 L72 42 M20 80 L40 74',
  plus: 'M50 16 L50 84 M16 50 L84 50',
  minus: 'M16 50 L84 50',
  star: 'M50 10 L61 38 L91 39 L67 58 L76 88 L50 70 L24 88 L33 58 L9 39 L39 38 Z',
  close: 'M22 22 L78 78 M78 22 L22 78',
  help: 'M50 8 A42 42 0 1 1 49.9 8 Z M36 38 C36 22 64 22 64 38 C64 50 50 50 50 62 M50 74 L50 76',
  eye: 'M8 50 C28 20 72 20 92 50 C72 80 28 80 8 50 Z M50 38 A12 12 0 1 1 49.9 38 Z',
  eyeStruck: 'M8 50 C28 20 72 20 92 50 C72 80 28 80 8 50 Z M50 38 A12 12 0 1 1 49.9 38 Z M18 84 L82 16',
  padlockClosed: 'M24 46 L76 46 L76 88 L24 88 Z M34 46 L34 32 C34 12 66 12 66 32 L66 46 M50 60 L50 72',
  padlockOpen: 'M24 46 L76 46 L76 88 L24 88 Z M66 46 L66 20 C66 2 34 2 34 20 L34 26 M50 60 L50 72',
} as const;

export type IconName = keyof typeof ICON_PATHS;

export function builtinIcon(name: IconName, fill?: string): IconSource {
  return iconFromPath(ICON_PATHS[name], fill ? { fill } : {});
}
