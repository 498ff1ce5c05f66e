// The track model: importing this module registers its element types
// (segments, pieces, placed track, profiles, track-side equipment) and
// installs the plan drawing of placed track.

export * from './segments';
export * from './rail';
export * from './module-store';
export * from './placed';
export * from './profile';
export * from './body';
export * from './drawing';
export * from './turntable';
export * from './switch-icon';
export * from './gap-solver';
export * from './equipment';
export * from './equipment-geometry';
export * from './polygon-mesh';
export * from './glyph-widths';
export * from './line-display';
export * from './legacy-scenery';
