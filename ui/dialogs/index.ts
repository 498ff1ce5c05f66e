export * from './keyboard';
export * from './editor-commands';
