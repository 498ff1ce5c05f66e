// The workplane editor: the plane new elements are drawn and placed on, edited as a height, as
// an origin with a normal (or azimuth and elevation), as three points or as its equation. It
// works on a copy; OK hands the new plane back, anything else leaves the plane as it was.

import { mmUnit, formatLength } from '../foundation/units';
import { Plane } from '../geometry/plane';
import { Vec3 } from '../geometry/vec3';
import { FieldLabel, Label } from '../toolkit/buttons';
import { Expander } from '../toolkit/containers';
import { showDialog } from '../toolkit/dialogs';
import { lengthInput, numberInput, type NumberInput } from '../toolkit/number-input';
import { addClass, FieldSet, lazyTranslationFunction, Panel } from '../toolkit/widget';
import { helpIcon } from './library-dialogs';
import {
  defaultThreePoints,
  horizontalPlane,
  isHorizontalPlane,
  normalAngles,
  normalFromAngles,
  planeEquationText,
  planeHeight,
  planeThroughOrigin,
  planeThroughPoints,
} from './workplane-model';

const tr = lazyTranslationFunction('app', 'workplane-editor');

function row(caption: string, ...inputs: (NumberInput | Label)[]): Panel {
  return addClass(
    new Panel(1, [addClass(new FieldLabel(caption), 'space-right'), ...inputs]),
    'center',
    'workplane-row',
  );
}

/** Three inputs for x, y and z: lengths for points, plain numbers for a direction. */
class TripleInput {
  readonly inputs: [NumberInput, NumberInput, NumberInput];
  constructor(
    readonly caption: string,
    private readonly length: boolean,
    onChange: () => void,
  ) {
    const make = (axis: string) => {
      const n = length ? lengthInput(axis) : numberInput(axis).setDecimals(4).setStep(0.1);
      n.onChange(() => onChange());
      return n;
    };
    this.inputs = [make('x'), make('y'), make('z')];
  }
  get(): Vec3 {
    const v = this.inputs.map((n) => (this.length ? n.getValue(mmUnit) : n.getValue()) ?? 0);
    return new Vec3(v[0], v[1], v[2]);
  }
  set(v: Vec3): void {
    const values = [v.x, v.y, v.z];
    this.inputs.forEach((n, i) =>
      this.length ? n.setValue(values[i], mmUnit) : n.setValue(values[i]),
    );
  }
  row(): Panel {
    return row(this.caption, ...this.inputs);
  }
}

/**
 * Opens the editor on a copy of the plane; answers the edited plane on OK, else null. Lengths
 * are shown in the display unit (`unit`, a length unit id).
 */
export async function workplaneEditor(plane: Plane, unit = 'mm'): Promise<Plane | null> {
  let current = plane.clone();
  const length = (mm: number) => formatLength(mm, unit);

  const height = lengthInput();
  const notHorizontal = addClass(
    new Label(tr('not-horizontal', 'The current plane is not horizontal')),
    'warning',
    'workplane-not-horizontal',
  );
  const origin = new TripleInput(tr('origin', 'Origin'), true, () => fromOriginNormal());
  const normal = new TripleInput(tr('normal', 'Normal'), false, () => fromOriginNormal());
  const azimuth = numberInput().setDecimals(2).setMin(0).setMax(360);
  const elevation = numberInput().setDecimals(2).setMin(-90).setMax(90);
  const a = new TripleInput('A', true, () => fromPoints());
  const b = new TripleInput('B', true, () => fromPoints());
  const c = new TripleInput('C', true, () => fromPoints());
  const pointsState = new Label('');
  const equationNormal = new TripleInput(tr('n', 'n'), false, () => fromEquation());
  const offset = lengthInput();
  const equationText = addClass(new Label(''), 'workplane-equation');

  /** Shows the plane in every representation but the one being typed into. */
  const show = (
    except: 'height' | 'origin-normal' | 'angles' | 'points' | 'equation' | null,
  ): void => {
    const horizontal = isHorizontalPlane(current);
    if (except !== 'height' && horizontal) height.setValue(planeHeight(current), mmUnit);
    if (horizontal) notHorizontal.hide();
    else notHorizontal.show();
    if (except !== 'origin-normal') {
      origin.set(
        new Vec3(
          -current.d * current.normal.x,
          -current.d * current.normal.y,
          -current.d * current.normal.z,
        ),
      );
      normal.set(current.normal);
    }
    if (except !== 'angles') {
      const angles = normalAngles(current.normal);
      azimuth.setValue(angles.azimuth);
      elevation.setValue(angles.elevation);
    }
    if (except !== 'points') {
      const [pa, pb, pc] = defaultThreePoints(current);
      a.set(pa);
      b.set(pb);
      c.set(pc);
      pointsState.setText('');
    }
    if (except !== 'equation') {
      equationNormal.set(current.normal);
      offset.setValue(current.d, mmUnit);
    }
    equationText.setText(planeEquationText(current, length));
  };

  height.onChange((v) => {
    if (v === undefined) return;
    current = horizontalPlane(height.getValue(mmUnit) ?? 0);
    show('height');
  });
  function fromOriginNormal(): void {
    const p = planeThroughOrigin(origin.get(), normal.get());
    if (!p) return;
    current = p;
    show('origin-normal');
  }
  const fromAngles = (): void => {
    const p = planeThroughOrigin(
      origin.get(),
      normalFromAngles(azimuth.getValue() ?? 0, elevation.getValue() ?? 0),
    );
    if (!p) return;
    current = p;
    show('angles');
  };
  azimuth.onChange(fromAngles);
  elevation.onChange(fromAngles);
  function fromPoints(): void {
    const p = planeThroughPoints(a.get(), b.get(), c.get());
    if (!p) {
      pointsState.setText(tr('invalid', 'invalid'));
      return;
    }
    current = p;
    show('points');
  }
  function fromEquation(): void {
    const n = equationNormal.get();
    const len = Math.hypot(n.x, n.y, n.z);
    if (!(len > 0)) return;
    // n·p + d = 0 stays the same plane when both sides are divided by |n|.
    current = new Plane(
      new Vec3(n.x / len, n.y / len, n.z / len),
      (offset.getValue(mmUnit) ?? 0) / len,
    );
    show('equation');
  }
  offset.onChange(() => fromEquation());

  const horizontalSection = new FieldSet(tr('horizontal', 'Horizontal'), undefined, [
    row(tr('height', 'Height'), height),
    notHorizontal,
  ]);
  const originNormal = new FieldSet(tr('origin-normal', 'Origin and Normal'), undefined, [
    origin.row(),
    normal.row(),
    row(tr('azimuth', 'Azimuth'), azimuth),
    row(tr('elevation', 'Elevation'), elevation),
  ]);
  const threePoints = new FieldSet(tr('three-points', 'Three Points'), undefined, [
    a.row(),
    b.row(),
    c.row(),
    pointsState,
  ]);
  const equation = new FieldSet(tr('equation', 'Equation'), undefined, [
    equationNormal.row(),
    row(tr('plus-d', '+ d = 0')),
    row(tr('offset', 'Offset d'), offset),
    equationText,
  ]);
  const advanced = new Expander(
    tr('advanced', 'Advanced'),
    new Panel(2, [originNormal, threePoints, equation]),
  );
  advanced.expanded = false;
  show(null);
  const content = addClass(new Panel(2, [horizontalSection, advanced]), 'workplane-editor');
  const result = await showDialog(tr('title', 'Workplane editor'), content, ['CLOSE', 'OK'], {
    headerIcons: [helpIcon('work-plane-and-coordinates')],
  });
  return result === 'OK' ? current : null;
}
