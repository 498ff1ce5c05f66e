// A page with one style field at a time for the Chromium tests: a line
// style over a key of its own, a fill over a small target, or the
// properties panel of a parametric element in a plan of its own. Every helper
// answers plain data.

import { ConfigKeys, type ConfigKeyDef } from '../../foundation/config-keys';
import { makeTranslator } from '../../foundation/i18n';
import { mmUnit } from '../../foundation/units';
import { Color } from '../../geometry/color';
import { LineStyle } from '../../geometry/line-style';
import { RichText } from '../../text/rich-text';
import { Label } from '../../toolkit/buttons';
import { paramEditorWidget } from '../../toolkit/config-panel';
import { documentServices, ElementContext, PlacedElement, registerElementType } from '../../document/element';
import { Layer, LayerTable } from '../../document/layers';
import { Model, snapshotState } from '../../document/model';
import { ParametricElement } from '../../document/parametric';
import { Panel } from '../../toolkit/widget';
import { SelectionProperties } from '../properties-panel';
import { FillField, LineStyleField, storedNumbers } from '../style-fields';

let store = new Map<string, unknown>();
let host: HTMLElement | null = null;
let reports = 0;
let fill: { color: Color | null; material: { color: string } | undefined } | null = null;

function freshHost(): HTMLElement {
  host?.remove();
  host = document.createElement('main');
  host.id = 'fields';
  document.body.appendChild(host);
  reports = 0;
  return host;
}

export interface LineStyleSetup {
  width: number;
  dashes: number[] | null;
  /** The key holds model-space lengths (a line width in plan millimetres). */
  modelSpace?: boolean;
  hatch?: boolean;
  scale?: number;
  modelScaleLengths?: boolean;
}

/** A line style field over a key "style" holding the given style. */
export function mountLineStyle(setup: LineStyleSetup): void {
  const root = freshHost();
  store = new Map<string, unknown>([['style', new LineStyle({ lineWidth: setup.width, dashes: setup.dashes })]]);
  const def: ConfigKeyDef = { name: 'style', type: 'linestyle', unit: mmUnit, modelSpace: setup.modelSpace, lineStyleHatch: setup.hatch };
  const keys = new ConfigKeys(
    [def],
    (name) => store.get(name),
    (name, _type, value) => void store.set(name, value),
  );
  const field = new LineStyleField(def, keys, makeTranslator('app', 'test'), () => ({ scale: setup.scale ?? 1, modelScaleLengths: !!setup.modelScaleLengths, worldFrame: true }));
  field.changed = () => void reports++;
  root.appendChild(paramEditorWidget(field, 'Outline', '').getElement());
  field.update();
}

/** The stored line style and how often the field reported. */
export function storedStyle(): { width: number; dashes: number[] | null; hatch: { crossed: boolean; spacing: number } | null; reports: number } {
  const s = store.get('style') as LineStyle;
  return { width: s.lineWidth, dashes: s.dashes, hatch: s.hatch ? { crossed: s.hatch.crossed, spacing: s.hatch.spacing } : null, reports };
}

/** A fill field over a target that allows materials, holding a material already when asked. */
export function mountFill(withMaterial: boolean): void {
  const root = freshHost();
  fill = { color: new Color(1, 0, 0, 1), material: withMaterial ? { color: 'ff0000' } : undefined };
  const f = fill;
  const materialButton = new Label('material');
  const field = new FillField(
    {
      fillColor: () => f.color,
      setFillColor: (c) => void (f.color = c),
      material: { get: () => f.material, set: (m) => void (f.material = m as { color: string } | undefined), fromColor: (c) => ({ color: c.toHex(true) }) },
    },
    materialButton,
  );
  field.changed = () => void reports++;
  root.appendChild(field.widget.getElement());
}

export function fillState(): { material: { color: string } | null; reports: number } {
  return { material: fill?.material ?? null, reports };
}

// ---------------------------------------------------------------- the properties panel

/** A box with a length, a count that only the first variant uses, and an outline. */
class TestBox extends ParametricElement {
  constructor() {
    super();
    this.type = 'TestBox';
    this.kind = 'plain';
  }
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return BOX_KEYS;
  }
  override variants(): string[] {
    return ['plain', 'ribbed'];
  }
  override isParameterShown(name: string): boolean {
    return name !== 'ribs' || this.kind === 'ribbed';
  }
}
const BOX_KEYS: readonly ConfigKeyDef[] = [
  { name: 'sizeX', type: 'f', unit: mmUnit, min: 10, max: 100000, defaultValue: 2000 },
  { name: 'ribs', type: 'i', min: 1, max: 20, defaultValue: 4 },
  { name: 'note', type: 'text' },
  { name: 'posts', type: 'array', elementType: 'f', unit: mmUnit, defaultValue: [1000, 2000] },
  { name: 'layer', type: 's', semantics: 'layer', defaultValue: '' },
];

let panelModel: Model | null = null;
let selection: SelectionProperties | null = null;

/** A plan of scale 1:87 with one box, shown in the properties section as when it is selected. */
export function mountProperties(): void {
  const root = freshHost();
  registerElementType('TestBox', () => new TestBox());
  const layers = new LayerTable();
  layers.set(new Layer('7', 'Scenery'));
  const model = new Model(new ElementContext(documentServices({ layerConfig: layers })));
  model.context.planScale = 87;
  const box = new TestBox();
  box.id = '1';
  box.context = model.context;
  model.addElements([box]);
  snapshotState(model, true);
  panelModel = model;
  const section = new Panel(2);
  root.appendChild(section.getElement());
  selection?.dispose();
  // The layer picker answers the layer "7" at once.
  selection = new SelectionProperties(section, model, { chooseLayer: async () => '7' });
  selection.show([model.findElement('1') as PlacedElement]);
}

export function propertiesState(): { sizeX: number; kind: string; history: number; note: string; posts: number[]; layer: string } {
  const e = panelModel!.findElement('1') as TestBox;
  const note = e.parameterView().getTypedValue('note', 'text');
  return { sizeX: Number(e.parameterView().getFloatValue('sizeX')), kind: e.kind ?? '', history: panelModel!.current, note: note instanceof RichText ? note.plainText() : '', posts: storedNumbers(e.parameterView().getTypedValue('posts', 'array')), layer: String(e.parameterView().getTypedValue('layer', 's')) };
}

export function undoProperties(): void {
  panelModel!.undo();
}
