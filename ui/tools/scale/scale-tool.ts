// "Scale elements": a context-menu entry over a selection whose elements all
// scale, and its dialog with a factor and an anchor. The selection scales
// about the anchor as a whole, or not at all.

import { PlacedElement, unionBounds, worldPose } from '../../document/element';
import { inChangeGroup } from '../../document/model';
import { matrix4Multiply, matrix4Scaling, matrix4TranslationVec3, type Matrix4 } from '../../geometry/matrix';
import { Vec3 } from '../../geometry/vec3';
import { scaledCopies } from '../../elements/scaling';
import { showDialog } from '../../toolkit/dialogs';
import { numberInput } from '../../toolkit/number-input';
import { Panel, addClass, lazyTranslationFunction } from '../../toolkit/widget';
import { ICON_PATHS, Label } from '../../toolkit/buttons';
import { AnchorPointSelector, anchorPointInBox, type AnchorKind } from '../../editor/widgets';
import type { VectorEditor } from '../../editor/vector-editor';

const tr = lazyTranslationFunction('app', '');

/** Whether every selected element scales (uniformly or not). */
export function scaleToolOffered(selection: readonly PlacedElement[]): boolean {
  return selection.length > 0 && selection.every((e) => e.scalingKind() === 'uniform' || e.scalingKind() === 'non-uniform');
}

/** The point the selection scales about: the first element's world position, or the anchor's point of the union bounds. */
export function scaleAnchorPoint(elements: readonly PlacedElement[], anchor: Vec3, kind: AnchorKind): Vec3 | null {
  if (!elements.length) return null;
  if (kind === 'origin') return worldPose(elements[0]).position.clone();
  const box = unionBounds(elements);
  return box ? anchorPointInBox(box, anchor) : worldPose(elements[0]).position.clone();
}

/** translate(anchor) x scale(factor) x translate(-anchor). */
export function scaleAbout(anchor: Vec3, factor: number): Matrix4 {
  return matrix4Multiply(matrix4Multiply(matrix4TranslationVec3(anchor), matrix4Scaling(factor)), matrix4TranslationVec3(anchor.scale(-1)));
}

/**
 * Scales the selection by the factor about the anchor in one change group,
 * the copies becoming the selection; when an element cannot scale nothing
 * changes. Answers whether the selection was scaled.
 */
export function scaleElements(editor: VectorEditor, elements: readonly PlacedElement[], factor: number, anchor: Vec3, kind: AnchorKind): boolean {
  if (!(factor > 0) || !elements.length) return false;
  const at = scaleAnchorPoint(elements, anchor, kind);
  if (!at) return false;
  const r = scaledCopies(elements, scaleAbout(at, factor));
  if (!r.ok) {
    console.log('Scaling not supported by element', r.error);
    return false;
  }
  const model = editor.model;
  inChangeGroup(model, () => r.copies.forEach((c, i) => model.modifyElement(elements[i].id, c)));
  editor.refreshScene();
  const stored = elements.map((e) => model.findElement(e.id)).filter((e): e is PlacedElement => e instanceof PlacedElement);
  editor.selectElements(stored, true);
  return true;
}

/** The selection is higher than this (mm) when the anchor is chosen in 3D. */
const FLAT = 0.001;

/** The dialog "Scale elements": factor and anchor; OK scales. */
export async function openScaleDialog(editor: VectorEditor): Promise<boolean> {
  const elements = editor.selectedElements();
  if (!scaleToolOffered(elements)) return false;
  const is3d = elements.some((e) => {
    const b = e.boundingBox();
    return !!b && !b.isEmpty && b.higher.z - b.lower.z > FLAT;
  });
  const selector = new AnchorPointSelector(is3d, elements.length === 1, is3d ? 130 : 110);
  let kind: AnchorKind = 'box';
  selector.onChange((_a, k) => (kind = k));
  const factor = numberInput(tr('scaling-tool/factor', 'Factor')).setMin(0).setDecimals(3).setValue(1);
  const anchorRow = new Panel(1, [addClass(new Label(tr('scaling-tool/anchor', 'Anchor')), 'space-right'), selector]);
  const content = addClass(new Panel(2, [factor, anchorRow]), 'padded');
  const result = await showDialog(tr('scaling-tool/dialog-title', 'Scale elements'), content, ['OK', 'CLOSE'], {
    titleKey: 'scaling-tool/dialog-title',
    headerIcons: [{ icon: ICON_PATHS.help, tooltip: tr('scaling-tool/help', 'Help'), action: () => window.dispatchEvent(new CustomEvent('kolmo-help', { detail: 'scaling-tool' })) }],
  });
  if (result !== 'OK') return false;
  return scaleElements(editor, elements, factor.getValue() ?? 0, selector.anchor, selector.originChosen ? 'origin' : kind);
}

/** A context-menu entry as the editor's menu and the element types' providers both take it. */
export interface ScaleMenuEntry {
  id: string;
  title: string;
  translationKey: string;
  action: () => void;
}

/** The context-menu entry of the scale tool, when the selection can scale. */
export function scaleContextMenuEntries(editor: VectorEditor, selection: readonly PlacedElement[]): ScaleMenuEntry[] {
  if (!scaleToolOffered(selection)) return [];
  return [{ id: 'scale_elements', title: tr('scale-context-menu', 'Scale…'), translationKey: 'scale-context-menu', action: () => void openScaleDialog(editor) }];
}

/** Offers "Scale…" in the context menu of the editor's plan. */
export function registerScaleTool(editor: VectorEditor): void {
  editor.contextMenus.register((selection) => {
    const placed = selection.filter((e): e is PlacedElement => e instanceof PlacedElement);
    return placed.length === selection.length ? scaleContextMenuEntries(editor, placed) : [];
  });
}
