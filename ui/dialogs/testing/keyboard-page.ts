// Page script of the keyboard browser tests: the dialogs' exports and the
// settings and focus helpers they are driven with (as `window.__test`).

export * from '../index';
export * from '../../foundation/focus';
export * from '../../foundation/settings';
