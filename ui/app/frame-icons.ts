// Symbols of the frame's toolbars and overlay, as path data in a 100 x 100 box (stroked).

export const FRAME_ICONS = {
  chevronLeft: 'M62 20 L32 50 L62 80',
  chevronRight: 'M38 20 L68 50 L38 80',
  view2d: 'M15 25 L85 25 L85 75 L15 75 Z M15 50 L85 50 M50 25 L50 75',
  view3d: 'M50 12 L86 32 L86 70 L50 90 L14 70 L14 32 Z M14 32 L50 52 L86 32 M50 52 L50 90',
  trackball: 'M50 12 A38 38 0 1 1 49.9 12 Z M12 50 C30 64 70 64 88 50 M50 12 C36 30 36 70 50 88',
  info: 'M50 8 A42 42 0 1 1 49.9 8 Z M50 44 L50 74 M50 28 L50 32',
  multiselect: 'M12 12 L46 12 L46 46 L12 46 Z M54 54 L88 54 L88 88 L54 88 Z M54 12 L88 12 L88 46 L54 46 Z',
  disableSnapping: 'M30 20 L30 55 A20 20 0 0 0 70 55 L70 20 M22 20 L38 20 M62 20 L78 20 M15 85 L85 15',
  angleConstraint: 'M15 85 L85 85 M15 85 L75 25 M45 85 A30 30 0 0 0 36 64',
  disableLinking: 'M20 50 L40 50 M60 50 L80 50 M40 35 L40 65 M60 35 L60 65 M15 85 L85 15',
} as const;
