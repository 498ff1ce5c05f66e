export * from './keyboard';
export * from './editor-commands';
export * from './shortcut-input';
