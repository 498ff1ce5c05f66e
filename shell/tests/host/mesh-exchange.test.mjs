// Meshes in and out of the real program. File › Import… of an STL file shows its first look,
// then the mesh import dialog, which finds the hole of an open cube; "Fill holes" closes it
// through the window's mesh-operation service and OK puts the mesh into the plan. The plan's
// context menu then writes it out again through Export › STL… (read back by admesh) and
// Export › 3MF… (the package's model read back).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const STEPS = `
    const before = app.placedElements().map((e) => e.id);
    await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-import' });

    await until(() => dialog('Import STL'), 'the first look at the STL file');
    const firstLook = text(dialog('Import STL'));
    await shot('stl-first-look');
    dialog('Import STL').querySelector('button[data-result="OK"]').click();

    const title = query.get('title');
    await until(() => dialog(title) && /Not watertight/.test(text(dialog(title))), 'the analysis of the open cube');
    const analysed = text(dialog(title));
    const problems = [...dialog(title).querySelectorAll('.problem-row')].map(text);
    await shot('mesh-import-analysed');
    button(dialog(title), 'Fill holes').click();
    await until(() => /Watertight \\(manifold\\)/.test(text(dialog(title))), 'the repaired cube');
    const repaired = text(dialog(title));
    const problemsShown = !!dialog(title).querySelector('.problem-row');
    await shot('mesh-import-repaired');
    dialog(title).querySelector('button[data-result="OK"]').click();
    await until(() => app.placedElements().length > before.length, 'the imported mesh');
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    const selected = app.editor.selectedElements().map((e) => e.id);

    // A right press on the mesh opens the plan's context menu: Export › STL…, then Export › 3MF….
    const written = () => toasts.filter((t) => /bytes written/.test(t)).length;
    const exportAs = async (entry, dialogTitle) => {
      app.editor.selectElements(added, true);
      await frame();
      rightPress(added[0]);
      await until(() => document.getElementById('export_menu'), 'the Export submenu');
      const entries = [...document.querySelectorAll('.popup-menu-entry')].map((e) => e.id);
      document.getElementById('export_menu').click();
      await until(() => document.getElementById(entry), 'the entry ' + entry);
      document.getElementById(entry).click();
      await until(() => dialog(dialogTitle), 'the dialog ' + dialogTitle);
      const info = text(dialog(dialogTitle));
      await shot(entry);
      const count = written();
      dialog(dialogTitle).querySelector('button[data-result="OK"]').click();
      await until(() => written() > count, 'the written file');
      return { entries, info };
    };
    const stl = await exportAs('export_stl', 'Export STL');
    const threeMf = await exportAs('export_3mf', 'Export 3MF');
    return { firstLook, analysed, problems, repaired, problemsShown, added: added.map((e) => e.type), addedIds: added.map((e) => e.id).sort(), selected: selected.sort(), entries: stl.entries, exportInfo: stl.info, threeMfInfo: threeMf.info };
`;

/** A binary STL of a 10 mm cube whose top face is missing: ten triangles, one hole. */
function openCubeStl() {
  const c = (i) => [i & 1 ? 10 : 0, i & 2 ? 10 : 0, i & 4 ? 10 : 0];
  const faces = [[0, 2, 1], [1, 2, 3], [0, 1, 4], [1, 5, 4], [2, 6, 3], [3, 6, 7], [0, 4, 2], [2, 4, 6], [1, 3, 5], [3, 7, 5]];
  const out = Buffer.alloc(84 + 50 * faces.length);
  out.write('open cube', 0, 'latin1');
  out.writeUInt32LE(faces.length, 80);
  faces.forEach((f, i) => {
    const o = 84 + 50 * i;
    f.forEach((v, k) => c(v).forEach((x, j) => out.writeFloatLE(x, o + 12 + 12 * k + 4 * j)));
  });
  return out;
}

test('an STL file comes in through its first look and the mesh import dialog, is repaired there, and goes out again through Export › STL… and 3MF…', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-mesh-exchange-'));
  try {
    const input = path.join(dir, 'open-cube.stl');
    const output = path.join(dir, 'object.stl');
    const packageFile = path.join(dir, 'object.3mf');
    writeFileSync(input, openCubeStl());
    const report = await runProbe(STEPS, {
      query: { title: 'open-cube.stl' },
      env: { KOLMO_TEST_FILE_CHOOSER: [input, output, packageFile].join(':') },
      timeoutMs: 240000,
    });
    assert.match(report.firstLook, /Triangles:\s*10(?!\d)/);
    assert.match(report.firstLook, /Length:\s*10(\.0)?mm/);
    assert.match(report.analysed, /Triangles:\s*10(?!\d)/);
    assert.deepEqual(report.problems.map((p) => p.trim()), ['1 holes (biggest perimeter 40.0mm)Fill holes']);
    assert.match(report.repaired, /Triangles:\s*12 \(was 10\)/);
    assert.match(report.repaired, /Volume:\s*1000\.0 mm³/);
    assert.equal(report.problemsShown, false);
    assert.ok(report.toasts.includes('Holes filled'), report.toasts.join(' | '));
    assert.deepEqual(report.added, ['TriangleMesh']);
    assert.deepEqual(report.selected, report.addedIds);
    assert.ok(report.entries.includes('export_menu') && report.entries.includes('process_mesh'), report.entries.join(', '));
    assert.match(report.exportInfo, /Number of triangles:\s*12(?!\d)/);

    // The written file, read by an outside tool: the closed cube of 1,000 mm³.
    assert.ok(existsSync(output), 'nothing was written');
    const stats = execFileSync('admesh', [output], { encoding: 'utf8' });
    assert.match(stats, /Number of facets\s*:\s*12\b/);
    assert.match(stats, /Volume\s*:\s*1000\.0+/);
    assert.match(stats, /Number of parts\s*:\s*1\b/);

    assert.match(report.threeMfInfo, /Triangles:\s*12(?!\d)/);
    assert.match(report.threeMfInfo, /Input objects:\s*1(?!\d)/);
    const listing = execFileSync('unzip', ['-Z1', packageFile], { encoding: 'utf8' }).split('\n').filter(Boolean).sort();
    assert.deepEqual(listing, ['3D/3dmodel.model', '[Content_Types].xml', '_rels/.rels']);
    const model = execFileSync('unzip', ['-p', packageFile, '3D/3dmodel.model'], { encoding: 'utf8' });
    assert.equal((model.match(/<triangle /g) ?? []).length, 12);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

const BASEBOARD_STEPS = `
    // The example's baseboard, a table top 20 mm thick: a solid drawn by the track drawing.
    const board = app.placedElements().find((e) => e.isSolid());
    app.editor.selectElements([board], true);
    await frame();
    // A right press on the board near its corner, away from the track and the buildings on it.
    const b = board.boundingBox();
    const c = app.canvas.cssPointOf({ x: b.lower.x + 30, y: b.lower.y + 30, z: 0 });
    const cv = app.canvas.pane.canvas;
    const box = cv.getBoundingClientRect();
    const ev = (type, buttons) => cv.dispatchEvent(new PointerEvent(type, { clientX: box.left + c.x, clientY: box.top + c.y, button: 2, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    ev('pointerdown', 2);
    ev('pointerup', 0);
    await until(() => document.getElementById('export_menu'), 'the Export submenu');
    document.getElementById('export_menu').click();
    await until(() => document.getElementById('export_stl'), 'the entry STL…');
    const entries = [...document.querySelectorAll('.popup-menu-entry')].map((e) => e.id);
    await shot('baseboard-export-submenu');
    document.getElementById('export_stl').click();
    await until(() => dialog('Export STL') || toasts.length > 0, 'the STL dialog');
    if (!dialog('Export STL')) return { entries, info: null };
    const info = text(dialog('Export STL'));
    await shot('baseboard-export-stl');
    dialog('Export STL').querySelector('button[data-result="OK"]').click();
    await until(() => toasts.some((t) => /bytes written/.test(t)), 'the written file');
    return { entries, info, size: [b.higher.x - b.lower.x, b.higher.y - b.lower.y] };
`;

test('the baseboard of a shipped example goes out through the context menu’s Export › STL… as a closed solid', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-baseboard-'));
  try {
    const output = path.join(dir, 'baseboard.stl');
    const report = await runProbe(BASEBOARD_STEPS, {
      args: [path.resolve('assets/examples/final_UNVHjDDCAapUrE23PNAWgsx5cipAys2n6IYLM6JM6Ow.zvl')],
      env: { KOLMO_TEST_FILE_CHOOSER: output },
      timeoutMs: 240000,
    });
    assert.ok(report.entries.includes('export_stl') && report.entries.includes('export_3mf') && report.entries.includes('export_gltf'), report.entries.join(', '));
    assert.ok(report.info, 'no STL dialog: ' + report.toasts.join(' | '));
    assert.match(report.info, /Number of triangles:\s*12(?!\d)/);
    const stats = execFileSync('admesh', [output], { encoding: 'utf8' });
    assert.match(stats, /Number of facets\s*:\s*12\b/);
    assert.match(stats, /Number of parts\s*:\s*1\b/);
    assert.match(stats, /Backwards edges\s*:\s*0\b/);
    // The board's box, 20 mm thick (its box may reach a little past the top for the outline's width).
    const volume = Number(/Volume\s*:\s*([\d.]+)/.exec(stats)[1]);
    const expected = report.size[0] * report.size[1] * 20;
    assert.ok(Math.abs(volume - expected) / expected < 0.01, stats);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
