export * from '../editor/keyboard';
export * from '../editor/editor-commands';
export * from './shortcut-input';
