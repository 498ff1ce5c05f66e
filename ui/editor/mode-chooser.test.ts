import { describe, expect, it } from 'vitest';
import { EditMode } from './edit-mode';
import { modeChooserButtons } from './mode-chooser';
import { ovalEditor } from './testing/editor-fixture';

const mode = (id: string) => Object.assign(new EditMode(), { modeId: id });
const shown = (buttons: ReturnType<typeof modeChooserButtons>) => buttons.map((b) => [b.id, b.title, b.disabled, b.active]);

describe('the mode chooser', () => {
  it('offers the transform modes with a factory (usable with a selection) and the editors of one selected element', () => {
    const f = ovalEditor();
    expect(modeChooserButtons(f.editor)).toEqual([]);
    const made: string[] = [];
    f.editor.hooks.transformModeFactory = (kind) => (made.push(kind), mode(kind === 'rotate' ? 'rotation' : 'translate'));
    f.editor.registerSingleElementEditor(() => mode('path-editor'));
    f.editor.registerSingleElementEditor(() => mode('parametric'), { priority: 1 });
    expect(shown(modeChooserButtons(f.editor))).toEqual([
      ['translation', 'Translate', true, false],
      ['rotation', 'Rotate', true, false],
    ]);
    const [a, b] = f.pieces;
    f.editor.selectElements([a, b], true);
    expect(shown(modeChooserButtons(f.editor)).map((s) => s[0])).toEqual(['translation', 'rotation']);
    f.editor.selectElements([a], true);
    const buttons = modeChooserButtons(f.editor);
    expect(shown(buttons)).toEqual([
      ['translation', 'Translate', false, false],
      ['rotation', 'Rotate', false, false],
      ['mode-parametric', 'parametric', false, false],
      ['mode-path-editor', 'path-editor', false, false],
    ]);
    buttons[3].run();
    expect(f.editor.mode?.modeId).toBe('path-editor');
    expect(modeChooserButtons(f.editor).find((x) => x.active)?.id).toBe('mode-path-editor');
    modeChooserButtons(f.editor)[1].run();
    expect([made, f.editor.mode?.modeId]).toEqual([['rotate'], 'rotation']);
    expect(modeChooserButtons(f.editor).find((x) => x.active)?.id).toBe('rotation');
  });
});
