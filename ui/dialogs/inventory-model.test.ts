import { describe, expect, it } from 'vitest';
import { createPlanDocument } from '../app/documents';
import { readZvl } from '../document/zvl';
import { elementTypes, type PlacedElement } from '../document/element';
import { installElements } from '../elements/install';
import { replaceFlexGeometry } from '../track/flex';
import { MemoryModuleStore } from '../track/module-store';
import { makeTrackPiece } from '../track/placed';
import { formatCsv, csvBytes, type CsvOptions } from './data-export-model';
import {
  countInventory,
  inventoryExportColumns,
  inventoryJsonText,
  inventoryKey,
  inventoryPrintHtml,
  inventoryRows,
  inventoryTotals,
  itemsToStore,
  piecePreviewSvg,
  withOwned,
  type InventoryColumnTitles,
  type InventoryItem,
} from './inventory-model';
import { itemsByKey } from './inventory-store';

const MODULE = `<Module name="yard" scale="87" gauge="16.5" bedding="30">
<Rail name="G1 &lt;230&gt;" kind="straight"><Path name="p0" a="c0" b="c1"><LSeg len="230" track="true"/></Path>
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/><Connector name="c1" pos="230,0,0" dir="1,0,0"/></Rail>
<Rail name="R1 30°" kind="curve"><Path name="p0" a="c0" b="c1"><CSeg rad="360" arc="30" track="true"/></Path>
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/><Connector name="c1" pos="180,0,48.23" dir="0.866,0,0.5"/></Rail>
<Rail name="F900" kind="flex" lflex="true"><Path name="p0" a="c0" b="c1"><LSeg len="900" track="true"/></Path>
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/><Connector name="c1" pos="900,0,0" dir="1,0,0"/></Rail>
</Module>`;

const ARC = 360 * (Math.PI / 6);

/** A plan of the yard module: loose pieces, a group, references to it and to a library group, and pieces nobody knows. */
const PLAN = `<?xml version="1.0" encoding="UTF-8"?>
<Plan version="5">
  <RefExt id="1" mod="yard" refname="G1 &amp;lt;230&amp;gt;"/>
  <RefExt id="2" mod="yard" refname="R1 30\uFFFD"/>
  <Group id="3">
    <RefExt id="4" mod="yard" refname="G1 &amp;lt;230&amp;gt;"/>
    <RefExt id="5" mod="yard" refname="R1 30°"/>
  </Group>
  <Ref id="6" target="3"/>
  <Ref id="7" target="3" track="true" carveonly="true"/>
  <Ref id="8" target="9"/>
  <Ref id="9" target="8"/>
  <RefExt id="10" mod="yard" refname="X99"/>
  <RefExt id="11" mod="elsewhere" refname="G1"/>
  <RefExt id="12" mod="elsewhere" refname="G1"/>
  <Lib id="13"><Group id="14"><RefExt id="15" mod="yard" refname="R1 30°"/></Group></Lib>
  <Ref id="16" target="14"/>
</Plan>`;

async function yardPlan() {
  const doc = createPlanDocument({ modules: (context) => {
    const store = new MemoryModuleStore(context);
    store.addModuleText('yard', MODULE);
    return store;
  } });
  // Groups and references are the drawing elements' types.
  installElements(elementTypes, doc.context.data);
  await doc.load(readZvl(PLAN)!);
  // Two lengths of flexible track cut from the same article.
  for (const length of [500, 640]) {
    const piece = makeTrackPiece('F900', 'yard', doc.context);
    const flex = replaceFlexGeometry(piece, { kind: 'straight', length })!;
    flex.id = 'flex' + length;
    doc.model.addElements([flex]);
  }
  return doc;
}

const placed = (doc: Awaited<ReturnType<typeof yardPlan>>): PlacedElement[] =>
  doc.model.elements.filter((e): e is PlacedElement => e.type !== 'Lib') as PlacedElement[];

const TITLES: InventoryColumnTitles = {
  element: 'Element',
  module: 'Module',
  used: 'Used',
  length: 'Length',
  available: 'Available',
  remaining: 'Remaining',
  price: 'Price',
};

describe('counting the pieces of a plan', () => {
  it('counts per article through groups and references, flex by length, and the unknown apart', async () => {
    const doc = await yardPlan();
    const counts = countInventory(placed(doc));
    const byKey = Object.fromEntries([...counts.entries.values()].map((e) => [e.key, [e.count, Math.round(e.length * 10) / 10, e.flex]]));
    // The straight: loose, in the group, and the group once more through its reference (not
    // through the one that only carves, nor through the loop of references 8 and 9).
    expect(byKey).toEqual({
      'yard/G1 <230>': [3, 690, false],
      // The damaged degree sign is the same article; the library group's piece shows once.
      'yard/R1 30°': [4, Math.round(4 * ARC * 10) / 10, false],
      'yard/F900': [2, 1140, true],
    });
    expect(counts.count).toBe(9);
    expect(counts.totalLength).toBeCloseTo(690 + 4 * ARC + 1140, 6);
    expect(counts.unknown.map((e) => [e.key, e.count])).toEqual([
      ['yard/X99', 1],
      ['elsewhere/G1', 2],
    ]);
  });

  it('finds nothing in a plan without track', () => {
    expect(countInventory([])).toEqual({ totalLength: 0, entries: new Map(), count: 0, unknown: [] });
  });
});

describe('what is owned against what is used', () => {
  const owned = (items: InventoryItem[]) => itemsByKey(items);

  it('gives remaining counts, the unused owned pieces when asked, and the totals', async () => {
    const counts = countInventory(placed(await yardPlan()));
    const mine = owned([
      { module: 'yard', name: 'G1 <230>', available: 5, price: 2.5 },
      { module: 'yard', name: 'R1 30\uFFFD', available: 1, price: 3 },
      { module: 'yard', name: 'W5', available: 2, price: 20 },
      { module: 'yard', name: 'W6', available: 0, price: 9 },
    ]);
    const rows = inventoryRows(counts, mine, false);
    const view = (list: typeof rows) => list.map((r) => [r.key, r.count, r.available, r.remaining, r.price]);
    expect(view(rows)).toEqual([
      ['yard/G1 <230>', 3, 5, 2, 2.5],
      ['yard/R1 30°', 4, 1, -3, 3],
      ['yard/F900', 2, 0, -2, null],
    ]);
    // Unused pieces that are owned; one owned none of is left out.
    expect(view(inventoryRows(counts, mine, true)).slice(3)).toEqual([['yard/W5', 0, 2, 2, 20]]);
    expect(inventoryTotals(inventoryRows(counts, mine, true))).toEqual({ value: 5 * 2.5 + 1 * 3 + 2 * 20, missingPrice: 3 * 3 });

    // An edit of the owned count and price, then what is stored when the dialog closes.
    const edited = rows.map((r) => (r.key === 'yard/F900' ? withOwned(r, 4, 7.25) : r.key === 'yard/G1 <230>' ? withOwned(r, 0, null) : r));
    expect(edited[2]).toMatchObject({ available: 4, remaining: 2, price: 7.25 });
    expect(itemsToStore(mine, edited)).toEqual([
      { module: 'yard', name: 'R1 30°', available: 1, price: 3 },
      { module: 'yard', name: 'W5', available: 2, price: 20 },
      { module: 'yard', name: 'F900', available: 4, price: 7.25 },
    ]);
    expect(JSON.parse(inventoryJsonText(edited))).toEqual([
      { module: 'yard', name: 'R1 30°', available: 1, price: 3 },
      { module: 'yard', name: 'F900', available: 4, price: 7.25 },
    ]);
    expect(inventoryJsonText(edited)).toContain('\n  {');
  });

  it('keys a damaged degree sign and escaped angle brackets as the article they spell', () => {
    expect(inventoryKey('m', 'R1 30\u00EF\u00BF\u00BD')).toBe('m/R1 30°');
    expect(inventoryKey('m', 'R1 30\uFFFD')).toBe('m/R1 30°');
    expect(inventoryKey('m', 'G &lt;1&gt;')).toBe('m/G <1>');
  });
});

/** RFC 4180 as a spreadsheet reads it: quoted cells with doubled quotes, any separator. */
function parseCsv(text: string, separator: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') (cell += '"'), i++;
      else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === separator) row.push(cell), (cell = '');
    else if (ch === '\n') row.push(cell), rows.push(row), (row = []), (cell = '');
    else cell += ch;
  }
  row.push(cell);
  rows.push(row);
  return rows;
}

describe('the inventory as CSV', () => {
  const CP1252 = new TextDecoder('windows-1252');

  it.each([
    ['comma', ',', 'utf-8'],
    ['semicolon', ';', 'utf-8'],
    ['comma', ',', 'iso8859_1'],
    ['semicolon', ';', 'iso8859_1'],
  ] as const)('reads back with the %s separator in %s', async (separator, sep, encoding) => {
    const counts = countInventory(placed(await yardPlan()));
    const rows = inventoryRows(counts, itemsByKey([{ module: 'yard', name: 'G1 <230>', available: 5, price: 2.5 }]), false);
    const options: CsvOptions = { separator, encoding, titleRow: true, quoteAll: false };
    const bytes = csvBytes(rows, inventoryExportColumns(TITLES, true), options);
    const text = encoding === 'utf-8' ? new TextDecoder('utf-8', { fatal: true }).decode(bytes) : CP1252.decode(bytes);
    expect(text).toBe(formatCsv(rows, inventoryExportColumns(TITLES, true), options));
    expect(parseCsv(text, sep)).toEqual([
      ['Element', 'Module', 'Used', 'Length', 'Available', 'Remaining', 'Price'],
      ['G1 <230>', 'yard', '3', '690', '5', '2', '2.5'],
      ['R1 30°', 'yard', '4', String(Math.round(4 * ARC * 10) / 10), '0', '-4', ''],
      ['F900', 'yard', '2', '1140', '0', '-2', ''],
    ]);
    // The degree sign is one byte in Windows-1252, two in UTF-8.
    const degree = encoding === 'utf-8' ? [0xc2, 0xb0] : [0xb0];
    const at = bytes.indexOf(0x30, bytes.indexOf(0x52, bytes.indexOf(0x0a)) + 3);
    expect([...bytes.slice(at + 1, at + 1 + degree.length)]).toEqual(degree);
  });

  it('quotes what holds the separator and leaves the price out when prices are hidden', () => {
    const row = withOwned(
      { key: 'm/a', module: 'Maker; "H0"', name: 'G1, long', element: 'G1, long', count: 1, length: 0, flex: false, available: 0, remaining: 0, price: null },
      1,
      null,
    );
    const text = formatCsv([row], inventoryExportColumns(TITLES, false), { separator: 'semicolon', encoding: 'utf-8', titleRow: true, quoteAll: false });
    expect(text.split('\n')[0]).toBe('Element;Module;Used;Length;Available;Remaining');
    expect(parseCsv(text, ';')[1]).toEqual(['G1, long', 'Maker; "H0"', '1', '0', '1', '0']);
  });
});

describe('the printed inventory', () => {
  const TEXTS = {
    title: 'Inventory',
    columns: TITLES,
    preview: 'Preview',
    fileLabel: 'File',
    dateLabel: 'Date',
    totalLength: 'total length',
    inventoryValue: 'inventory value',
    missingPrice: 'missing elements price',
    signature: 'Printed with Kolmo 5',
  };

  it('holds the table with the names escaped, the totals and what the settings ask for', async () => {
    const doc = await yardPlan();
    const counts = countInventory(placed(doc));
    const rows = inventoryRows(counts, itemsByKey([{ module: 'yard', name: 'R1 30°', available: 1, price: 3 }]), false);
    const store = doc.context.data.modules!;
    const html = inventoryPrintHtml(rows, TEXTS, {
      showPrice: true,
      fileName: 'yard.zvl',
      date: '1.2.2025',
      signature: true,
      totalLength: '3.4m',
      preview: (r) => piecePreviewSvg(store.trackModule(r.module)?.piece(r.element) ?? null, '#000'),
      length: (r) => r.length.toFixed(0) + 'mm',
    });
    expect(html.includes('<h1>Inventory</h1>')).toBe(true);
    expect(html.includes('<p class="meta">File: yard.zvl | Date: 1.2.2025</p>')).toBe(true);
    expect(html.includes('<span class="no-select">G1 &lt;230&gt;</span>')).toBe(true);
    expect(html.match(/<tr class="list-entry">/g)).toHaveLength(3);
    expect(html.includes('<td class="right">3.00</td>')).toBe(true);
    expect(html.includes('<td class="right">0.00</td>')).toBe(true);
    expect(html.includes('<p>total length = 3.4m, inventory value = 3.00, missing elements price = 9.00</p>')).toBe(true);
    expect(html.includes('<p class="signature">Printed with Kolmo 5</p>')).toBe(true);
    // Every known piece is drawn; none is the red cross of a piece that cannot be.
    expect(html.match(/stroke="#000"/g)).toHaveLength(3);
    expect(html).not.toContain('#f00');

    const bare = inventoryPrintHtml(rows, TEXTS, { showPrice: false, fileName: null, date: null, signature: false, totalLength: '3.4m', preview: () => '', length: () => '' });
    expect(bare).not.toContain('class="meta"');
    expect(bare).not.toContain('Price');
    expect(bare).not.toContain('signature');
    expect(bare).toContain('<p>total length = 3.4m</p>');
  });

  it('draws a red cross for a piece it does not know', () => {
    expect(piecePreviewSvg(null, '#000')).toContain('stroke="#f00"');
  });
});
