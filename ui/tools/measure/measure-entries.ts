// "Measure" on selected track: a dimension line along every straight and arc of the pieces,
// linked to the piece's connectors, all added in one change group.

import type { Element, PlacedElement } from '../../document/element';
import type { LinkPair } from '../../document/links';
import { inChangeGroup, linkElements, renumberElements, type Model } from '../../document/model';
import type { ContextMenuEntry } from '../../document/plan-elements';
import { newDimensionLine } from '../../elements/dimension-line';
import { Color } from '../../geometry/color';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { measureDimensions } from '../../track/measure';
import { RefExt } from '../../track/placed';

const trMeasure = lazyTranslationFunction('app', 'measure-context-menu');

/** Dimensions every straight and arc of the selected pieces, in one change group; answers the added lines. */
export function measurePieces(model: Model, pieces: readonly RefExt[], planScale: number, annotationScale: number): PlacedElement[] {
  return inChangeGroup(model, () => {
    const lines: { line: ReturnType<typeof newDimensionLine>; piece: RefExt; links: { a: string; b: string; m: string | null } }[] = [];
    for (const p of pieces) {
      for (const d of measureDimensions(p, annotationScale)) {
        const line = newDimensionLine(d.a.scale(planScale), d.b.scale(planScale));
        line.color = new Color(0, 0, 0, 1);
        line.fillColor = new Color(0, 0, 0, 0);
        line.setVariant(d.kind);
        if (d.m) line.setPoint('m', d.m.scale(planScale));
        const par = line.parameters;
        par.setBoolParameter('showRadius', d.showRadius);
        par.setFloatParameter('labelOffset', d.labelOffset);
        par.setFloatParameter('textHeight', d.textHeight);
        par.setFloatParameter('indicatorSize', d.indicatorSize);
        par.setFloatParameter('gap', d.gap);
        par.setFloatParameter('extensionLength', d.extensionLength);
        const style = line.lineStyle().clone();
        style.lineWidth = d.lineWidth;
        par.setLineStyle('lineStyle2d', style);
        line.markDirty();
        lines.push({ line, piece: p, links: d.links });
      }
    }
    if (!lines.length) return [];
    renumberElements(
      model,
      lines.map((l) => l.line),
    );
    model.addElements(lines.map((l) => l.line));
    const pairs: LinkPair[] = [];
    for (const { line, piece, links } of lines)
      for (const end of ['a', 'b', 'm'] as const) {
        const lid = links[end];
        if (lid) pairs.push({ a: { eid: line.id, lid: end }, b: { eid: piece.id, lid } });
      }
    if (pairs.length) linkElements(model, pairs);
    return lines.map((l) => model.findElement(l.line.id) as PlacedElement);
  });
}

/** What "Measure" needs of the plan area. */
export interface MeasureHost {
  model(): Model;
  planScale(): number;
  annotationScale(): number;
  select(elements: readonly PlacedElement[]): void;
}

export function measureEntries(selection: readonly Element[], host: MeasureHost): ContextMenuEntry[] {
  if (!selection.length || !selection.every((e) => e instanceof RefExt)) return [];
  return [
    {
      id: 'measure_rail',
      title: trMeasure('measure-context-menu', 'Measure'),
      translationNamespace: 'app',
      translationPrefix: 'measure-context-menu',
      translationKey: 'measure-context-menu',
      action: () => {
        const model = host.model();
        const pieces = selection.map((e) => model.findElement(e.id)).filter((e): e is RefExt => e instanceof RefExt);
        const lines = measurePieces(model, pieces, host.planScale(), host.annotationScale());
        if (lines.length) host.select(lines);
      },
    },
  ];
}
