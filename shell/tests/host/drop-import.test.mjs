// Files dropped on the plan in the real program come in the way File › Import… brings them: an
// SVG drawing and a DXF file dropped together are read by their readers and inserted together as
// the new selection, and a file of a kind no reader takes is named in a notice.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100"><rect x="10" y="10" width="120" height="60"/></svg>';
const DXF = ['0', 'SECTION', '2', 'ENTITIES', '0', 'LINE', '8', '0', '10', '0', '20', '0', '30', '0', '11', '100', '21', '50', '31', '0', '0', 'CIRCLE', '8', '0', '10', '50', '20', '50', '30', '0', '40', '25', '0', 'ENDSEC', '0', 'EOF', ''].join('\n');

const STEPS = `
    // A drop on the middle of the plan, as the page gets it from the window system.
    function drop(files) {
      const data = new DataTransfer();
      for (const [name, text] of files) data.items.add(new File([text], name));
      const box = app.canvas.pane.canvas.getBoundingClientRect();
      const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
      const target = document.elementFromPoint(at.clientX, at.clientY) || document.body;
      for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, at));
    }
    const before = app.placedElements().map((e) => e.id);
    drop([['drawing.svg', ${JSON.stringify(SVG)}], ['lines.dxf', ${JSON.stringify(DXF)}]]);
    await until(() => app.placedElements().length > before.length, 'the dropped drawings');
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    const selected = app.editor.selectedElements().map((e) => e.id).sort();
    drop([['notes.txt', 'hello']]);
    await until(() => toasts.some((t) => /notes\\.txt/.test(t)), 'the notice');
    return { added: added.map((e) => e.type), addedIds: added.map((e) => e.id).sort(), selected, children: added.map((e) => e.getChildren().length) };
`;

test('an SVG drawing and a DXF file dropped on the plan come in together as the new selection; a file no reader takes is named', async () => {
  const report = await runProbe(STEPS);
  assert.deepEqual(report.added, ['Group', 'Group']);
  assert.deepEqual(report.selected, report.addedIds);
  assert.ok(report.children.every((n) => n > 0), JSON.stringify(report.children));
  assert.deepEqual(report.toasts, ['This file cannot be dropped on the plan: notes.txt']);
});
