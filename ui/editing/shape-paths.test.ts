import { describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Shape } from '../elements/shape';
import { Path } from '../elements/path';
import { ovalEditor } from '../editor/testing/editor-fixture';
import { convertShapesToPaths } from './shape-paths';

describe('converting shapes to paths', () => {
  it('replaces a symbol by one path per drawn part at its pose, in one step that undoes', () => {
    const f = ovalEditor();
    const shape = new Shape();
    shape.id = f.model.nextElementId();
    shape.ref = 'flowchart/terminal';
    shape.width = 100;
    shape.height = 50;
    shape.pose = new Pose(new Vec3(0, 300, 0));
    f.model.addElements([shape]);
    const stored = f.model.findElement(shape.id) as Shape;
    const parts = stored.drawnPaths();
    expect(parts.length).toBeGreaterThan(0);
    const before = f.model.current;
    const paths = convertShapesToPaths(f.model, [stored]);
    expect(f.model.current).toBe(before + 1);
    expect(paths).toHaveLength(parts.length);
    expect(f.model.findElement(shape.id)).toBeNull();
    paths.forEach((p, i) => {
      expect(p).toBeInstanceOf(Path);
      expect(p.pose.position.y).toBe(300);
      expect(p.path).toEqual(parts[i]!.path);
      expect(p.lineStyle.lineWidth).toBe(parts[i]!.style.lineWidth);
      expect(p.color!.equals(parts[i]!.style.strokeColor)).toBe(true);
      expect(p.fillColor!.equals(parts[i]!.style.fillColor)).toBe(true);
    });
    f.model.undo();
    expect(f.model.findElement(shape.id)).toBeInstanceOf(Shape);
  });
});
