// The exchange formats of the editor's clipboard: a copy as an SVG drawing
// that carries the element JSON, and the element JSON read back from a paste.
// The application hands this codec to the editor's clipboard.

import type { PlacedElement } from '../document/element';
import type { Box2 } from '../geometry/box';
import type { ClipboardCodec } from '../editor/clipboard';
import { pastedElementNodes, svgCarriedJson } from './drop-and-paste';
import { SvgWriter } from './svg-writer';
import { parseXmlTree } from './xml-tree';

/** The SVG drawing of the elements within the bounds, carrying the JSON in "data-zvl". */
function selectionSvg(elements: readonly PlacedElement[], bounds: Box2, json: string): string {
  const w = new SvgWriter({ title: '', wrapInHtml: false, planData: json });
  w.setBounds(bounds);
  w.start();
  for (const e of elements) {
    w.beginElement(e.layer ?? '', e.id);
    e.draw2d(w);
    w.endElement();
  }
  w.end();
  return w.result();
}

/** The element JSON an SVG of ours carries, or null for another SVG (read inertly, never put into the page). */
function svgElementJson(svg: string): string | null {
  try {
    const root = parseXmlTree(svg);
    if (root.name !== 'svg' && !root.name.endsWith(':svg')) return null;
    return svgCarriedJson(root.attributes);
  } catch {
    return null;
  }
}

export const exchangeClipboardCodec: ClipboardCodec = {
  selectionSvg,
  svgElementJson,
  elementNodes: pastedElementNodes,
};
