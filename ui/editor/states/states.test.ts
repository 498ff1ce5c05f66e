import { describe, expect, it } from 'vitest';
import { layerObjects } from '../../scene/scene';
import { ovalEditor } from '../testing/editor-fixture';

describe('interaction states put in force by name', () => {
  it.each(['dragging_handle', 'rectangle_selection'] as const)('%s holds nothing: a move and a release change no element and the selection, and navigation is back', (name) => {
    const f = ovalEditor();
    f.editor.selectElements([f.pieces[3]], true);
    const before = f.zvl();
    f.editor.setState(name);
    expect(f.editor.state).toBe(name);
    expect(f.script.move({ x: 200, y: 40 })).toBe(true);
    expect(f.script.up({ x: 200, y: 40 })).toBe(true);
    expect(f.editor.state).toBe('navigation');
    expect(f.zvl()).toBe(before);
    expect(f.editor.selectedIds()).toEqual([f.pieces[3].id]);
    expect(layerObjects(f.editor.scene, 'hints')).toEqual([]);
  });

  it('dragging_elements holds no drag: moves, placing a paste and Escape move and record nothing', () => {
    const f = ovalEditor();
    const before = f.zvl();
    f.editor.setState('dragging_elements');
    expect(f.editor.drag).toBeNull();
    expect(f.editor.draggedElements()).toEqual([]);
    f.editor.placeNewDrag();
    expect(f.script.move({ x: 200, y: 40 })).toBe(true);
    expect(f.editor.keyDown('Escape')).toBe(true);
    expect(f.zvl()).toBe(before);
    expect(f.editor.model.canUndo()).toBe(false);
  });
});
