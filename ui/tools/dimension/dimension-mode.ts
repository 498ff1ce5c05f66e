// The length-dimension mode ("start-length-dimension"): a dimension line
// between two presses (the first sets both ends, moving then drags the end,
// the second fixes it), its ends linked to the elements found there. The
// dimension keeps real-world coordinates: points are stored times the plan
// scale. Also the context-menu entries of dimension lines.

import type { Element, PlacedElement } from '../../document/element';
import type { ContextMenuEntry, ContextMenuRegistrar } from '../../document/plan-elements';
import type { Model } from '../../document/model';
import { Color, COLOR_BLACK } from '../../geometry/color';
import type { Vec3 } from '../../geometry/vec3';
import { currentTranslationService, lookupTranslation } from '../../foundation/i18n';
import { DimensionLine } from '../../elements/dimension-line';
import { TwoPointMode, type TargetFinder } from '../connector/connector-mode';

export class DimensionMode extends TwoPointMode {
  readonly dimension = new DimensionLine();
  private count = 0;

  constructor(stroke: Color = COLOR_BLACK, findTarget?: TargetFinder) {
    super(findTarget);
    this.modeId = 'start-length-dimension';
    this.dimension.setVariant('length');
    this.dimension.color = stroke.clone();
    this.dimension.fillColor = new Color(0, 0, 0, 0);
  }

  get element(): PlacedElement {
    return this.dimension;
  }
  placed(): number {
    return this.count;
  }

  private planScale(): number {
    const s = this.host?.context.planScale ?? 1;
    return s > 0 && Number.isFinite(s) ? s : 1;
  }

  protected place(point: Vec3): void {
    const p = point.scale(this.planScale());
    if (this.count === 0) {
      this.dimension.setPoint('a', p);
      this.dimension.setPoint('b', p);
    } else this.dimension.setPoint('b', p);
    this.count++;
  }
  protected moveEnd(point: Vec3): void {
    this.dimension.setPoint('b', point.scale(this.planScale()));
  }

  override leave(): void {
    if (this.count === 0) return;
    this.record();
  }
}

/** The entries for the clicked dimension line, else the first selected one. */
export function dimensionLineMenuEntries(model: Model, selection: readonly Element[], focused: Element | null): ContextMenuEntry[] {
  const target = focused instanceof DimensionLine ? focused : selection[0] instanceof DimensionLine ? selection[0] : null;
  if (!target) return [];
  const apply = (change: (copy: DimensionLine) => void) => {
    const current = model.findElement(target.id);
    if (!(current instanceof DimensionLine)) return;
    const copy = current.clone() as DimensionLine;
    change(copy);
    model.modifyElement(copy.id, copy);
  };
  const entry = (id: string, key: string, title: string, change: (copy: DimensionLine) => void): ContextMenuEntry => ({
    id,
    title,
    translationNamespace: 'app',
    translationPrefix: 'dimension-line-editor',
    translationKey: key,
    action: () => apply(change),
  });
  const out = [
    // The dimension is drawn on the left of a→b: exchanging the ends (with their links) puts it on the other side.
    entry('dimension_line_switch_side', 'switch-side-context-menu', lookupTranslation(currentTranslationService(), 'app', 'dimension-line-editor/switch-side-context-menu', 'Switch dimension side'), (c) => c.swapEnds()),
  ];
  if (target.style().labelOrient === 'along')
    out.push(
      entry('dimension_line_toggle_text_direction', 'toggle-text-direction-context-menu', lookupTranslation(currentTranslationService(), 'app', 'dimension-line-editor/toggle-text-direction-context-menu', 'Toggle text direction'), (c) => {
        c.parameters.setBoolParameter('reverseLabelDirection', !c.style().reverseLabelDirection);
        c.markDirty();
      }),
    );
  return out;
}

export function registerDimensionLineMenu(menus: ContextMenuRegistrar, model: Model): void {
  menus.register((selection, focused) => dimensionLineMenuEntries(model, selection, focused));
}
