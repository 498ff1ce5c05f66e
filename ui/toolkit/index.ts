// The toolkit's public surface.

export * from './widget';
export * from './menu';
export * from './icons';
export * from './popup-place';
export * from './popup';
export * from './buttons';
export * from './copy-button';
export * from './toast';
export * from './messages';
export * from './loading';
export * from './dialogs';
export * from './search';
export * from './inputs';
export * from './lists';
export * from './tree';
export * from './containers';
export * from './list-input';
export * from './canvas-view';
export * from './number-format';
export * from './number-input';
export * from './scale-inputs';
export * from './color-utils';
export * from './color-widgets';
export * from './theme';
export * from './material-button';
export * from './config-panel';
