// The plan properties field of the smallest curve radius: a length in
// millimetres, 0 or more (0 switches the tight-curve marks off). Importing
// this module hands the field to the plan setting registered by the track
// model, for the plan properties dialog to show.

import { makeTranslator } from '../foundation/i18n';
import { mmUnit } from '../foundation/units';
import {
  planSettingContributions,
  planSettingValue,
  type PlanSettingDescriptor,
} from '../document/plan-elements';
import { NumberInput } from '../toolkit/number-input';
import { MIN_TRACK_RADIUS_SETTING } from './turntable';

export class MinTrackRadiusField {
  readonly input: NumberInput;
  private changed = false;

  constructor(value: number) {
    const tr = makeTranslator('app', 'plan-properties');
    this.input = new NumberInput(tr.translate('min-track-radius', 'Smallest curve radius'));
    this.input.labelKey = 'plan-properties/min-track-radius';
    this.input.setQuantityKind('length');
    this.input.setDisplayUnit(mmUnit);
    this.input.setMin(0);
    this.input.setHint(
      tr.translate(
        'min-track-radius-hint',
        'Curves tighter than this are marked in the plan. 0 turns the warning off.',
      ),
    );
    this.input.setValue(Math.max(0, value), mmUnit);
    this.input.onChange(() => {
      this.changed = true;
    });
  }

  /** The radius in millimetres as the field shows it. */
  value(): number {
    return this.input.getValue(mmUnit) ?? 0;
  }

  /** Writes the radius through the setter when the field was changed; true when it wrote. */
  apply(write: (name: string, value: number) => void): boolean {
    if (!this.changed) return false;
    write(MIN_TRACK_RADIUS_SETTING, Math.max(0, this.value()));
    this.changed = false;
    return true;
  }
}

/** The field for the plan's current value (the stored one, else the default of its scale). */
export function minTrackRadiusEditor(
  view: Parameters<PlanSettingDescriptor['defaultValue']>[0],
  setting: PlanSettingDescriptor,
): MinTrackRadiusField {
  const v = planSettingValue(view, setting);
  return new MinTrackRadiusField(typeof v === 'number' && Number.isFinite(v) ? v : 0);
}

const setting = planSettingContributions.find((d) => d.name === MIN_TRACK_RADIUS_SETTING);
if (setting) setting.editor = minTrackRadiusEditor;
