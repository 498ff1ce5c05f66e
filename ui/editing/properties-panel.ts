// The properties of a parametric element in the side panel: the scale row,
// its name and variant, and one field per declared parameter (those that
// apply to its current state), refreshed after any change of its keys.
// `SelectionProperties` shows the panel for the one selected parametric
// element and records each committed edit as one change.

import { ParametricElement } from '../document/parametric';
import { PlacedElement } from '../document/element';
import type { Model } from '../document/model';
import { setConfigMaterial, type ConfigKeys } from '../foundation/config-keys';
import { matrix4Identity } from '../geometry/matrix';
import type { Material } from '../mesh/material';
import { SceneObject } from '../scene/scene-object';
import { makeTranslator, Translator } from '../foundation/i18n';
import { appSettings } from '../foundation/settings';
import { FieldLabel } from '../toolkit/buttons';
import {
  ConfigPanel,
  setVisibilityPredicate,
  type ParamEditorFactory,
} from '../toolkit/config-panel';
import { SingleSelect, StringInput } from '../toolkit/inputs';
import type { TextureStoreLike } from '../toolkit/texture-widgets';
import { addClass, Panel, type Widget } from '../toolkit/widget';
import {
  LayerPickerField,
  propertyFieldFactory,
  PropertyField,
  type LayerChooser,
} from './style-fields';
import type { LengthDisplay } from './style-values';

const appTr = new Translator('app', '');

function setting(name: string, fallback: boolean): boolean {
  return appSettings.options.has(name) ? appSettings.getBooleanValue(name) : fallback;
}

/** The length display chosen where the setting is not declared (a page of its own), kept across panels. */
let chosenModelScale = true;

export interface PropertiesPanelOptions {
  /** After each field change (the host rebuilds geometry and records). */
  onChange?: () => void;
  /** After another variant was chosen (the host rebuilds the panel). */
  onVariantChange?: (variant: string) => void;
  /** After the length display changed between model and real-world scale. */
  onScaleDisplay?: (modelScale: boolean) => void;
  /** The document's textures as the texture selector reads them; without them no texture fields. */
  textures?: TextureStoreLike | null;
  /** Opens the layer picker; with it and a layer table in the plan, layer keys get a layer field. */
  chooseLayer?: LayerChooser;
  /** Further editors by type code or "semantics:" plus a tag. */
  extraFields?: ReadonlyMap<string, ParamEditorFactory>;
}

/** The display state of a hosting mode: the plan scale and whether lengths are shown at model scale. */
export function displayStateOf(element: PlacedElement): LengthDisplay {
  const s = element.context?.planScale ?? 1;
  // Parameters of an element placed in the world frame are real-world millimetres; inside another
  // element's frame they are that frame's. Elements whose own units are plan millimetres (paths,
  // text boxes, shapes) hold model-scale lengths wherever they are placed.
  const planUnits = element.localUnitScale() === 1;
  return {
    scale: s > 0 ? s : 1,
    modelScaleLengths: setting('modelScaleLengths', chosenModelScale),
    worldFrame: element.frame === '' && !planUnits,
  };
}

/** A copy of the element with the material in the key, as the selector shows it (nothing when it builds no object). */
export function materialPreviewOf(
  element: ParametricElement,
  name: string,
  material: Material,
): SceneObject[] {
  try {
    const copy = element.clone() as ParametricElement;
    setConfigMaterial(copy.parameterView(), name, material);
    copy.markDirty();
    const o = copy.buildSceneObject(matrix4Identity());
    return o instanceof SceneObject ? [o] : [];
  } catch (e) {
    console.error('The material preview could not be built', e);
    return [];
  }
}

export class ParametricPropertiesPanel {
  readonly root: Panel;
  readonly keys: ConfigKeys;
  readonly config: ConfigPanel;
  display: LengthDisplay;
  private readonly listener: () => void;
  private nameInput: StringInput | null = null;

  constructor(
    private readonly container: Panel,
    readonly element: ParametricElement,
    private readonly options: PropertiesPanelOptions = {},
  ) {
    container.clear();
    this.display = displayStateOf(element);
    this.keys = element.parameterView();
    const rows: Widget[] = [];
    const scaleRow = this.scaleRow();
    if (scaleRow) rows.push(scaleRow);
    const nameRow = this.nameRow();
    if (nameRow) rows.push(nameRow);
    const tr = this.translator();
    const variantRow = this.variantRow(tr);
    if (variantRow) rows.push(variantRow);
    const textures: TextureStoreLike | null = options.textures ?? null;
    const extra = new Map(options.extraFields ?? []);
    const layers = element.context?.data.layerConfig ?? null;
    const choose = options.chooseLayer;
    if (layers && choose && !extra.has('semantics:layer'))
      extra.set(
        'semantics:layer',
        (def, keys, tr) =>
          new LayerPickerField(
            def,
            keys,
            tr,
            () => this.display,
            (id) => layers.get(id)?.displayLabel ?? null,
            choose,
          ),
      );
    const factories = propertyFieldFactory({
      display: () => this.display,
      textures,
      materialPreview: (name, m) => materialPreviewOf(element, name, m),
      extra,
    });
    this.config = new ConfigPanel(this.keys, tr, factories);
    this.config.onChange(() => this.options.onChange?.());
    setVisibilityPredicate(this.config, (def) => element.isParameterShown(def.name));
    const scroll = addClass(
      new Panel(2, [this.config]),
      'scrollable',
      'no-height',
      'properties-parameters',
    );
    this.root = addClass(new Panel(2, [...rows, scroll]), 'no-height', 'parametric-properties');
    container.addElement(this.root);
    this.listener = () => this.update();
    this.keys.addListener(this.listener);
  }

  /** The element type's texts. */
  private translator(): Translator {
    return makeTranslator('app', this.element.i18nNamespace() ?? this.element.type);
  }

  private scaleRow(): Widget | null {
    const s = this.display.scale;
    if (s === 1) return null;
    const t = makeTranslator('app', 'scale-selector');
    const select = new SingleSelect([
      { id: 'model-scale', text: t.translate('model-scale', 'Model scale') + ' (1:' + s + ')' },
      { id: 'real-scale', text: t.translate('real-scale', 'Real-world scale') },
    ]);
    select.ariaLabel = t.translate('title', 'Lengths');
    select.setValue(this.display.modelScaleLengths ? 'model-scale' : 'real-scale', true);
    select.onChange((id) => {
      const model = id === 'model-scale';
      if (appSettings.options.has('modelScaleLengths'))
        appSettings.setBooleanValue('modelScaleLengths', model);
      else chosenModelScale = model;
      this.display = { ...this.display, modelScaleLengths: model };
      this.update();
      this.options.onScaleDisplay?.(model);
    });
    return addClass(select, 'scale-selector');
  }

  private nameRow(): Widget | null {
    const e = this.element;
    if (!e.label && !setting('showElementNames', false)) return null;
    const input = new StringInput(appTr.translate('element/label', 'Name'));
    input.setPlaceholder(e.type);
    input.setValue(e.label ?? '', true);
    input.onChange((text) => {
      e.label = text.trim();
      this.options.onChange?.();
    });
    this.nameInput = input;
    return input;
  }

  private variantRow(tr: Translator): Widget | null {
    const e = this.element;
    const ids = e.variants();
    if (!ids.length) return null;
    const labels = new Map(
      (
        (
          e as unknown as { variantLabels?: () => { id: string; label: string }[] }
        ).variantLabels?.() ?? []
      ).map((v) => [v.id, v.label]),
    );
    const select = new SingleSelect(
      ids.map((id) => ({ id, text: tr.translate('variant.' + id, labels.get(id) ?? id) })),
    );
    select.ariaLabel = appTr.translate('variant', 'Variant');
    select.setValue(e.currentVariant() ?? undefined, true);
    select.onChange((id) => {
      if (!id || id === e.currentVariant()) return;
      e.setVariant(id);
      this.options.onVariantChange?.(id);
      this.options.onChange?.();
    });
    return addClass(
      new Panel(2, [new FieldLabel(appTr.translate('variant', 'Variant')), select]),
      'no-height',
      'variant-selector',
    );
  }

  /** Refreshes every field from the stored values (after undo, redo or handle drags). */
  update(): void {
    this.nameInput?.setValue(this.element.label ?? '', true);
    this.config.update();
  }

  dispose(): void {
    this.keys.removeListener(this.listener);
    for (const editor of this.config.editors.values())
      if (editor instanceof PropertyField) editor.dispose();
    this.container.clear();
  }
}

/**
 * Shows the properties of the one selected parametric element in a panel
 * and records each committed change of it as one modify; the panel follows
 * undo and redo.
 */
export class SelectionProperties {
  private panel: ParametricPropertiesPanel | null = null;
  private readonly onModel: () => void;

  constructor(
    private readonly container: Panel,
    private readonly model: Model,
    /** What the panels get from the host: the textures and the layer picker. */
    private readonly services: Pick<PropertiesPanelOptions, 'textures' | 'chooseLayer'> = {},
  ) {
    this.onModel = () => this.refreshFromModel();
    model.changeListeners.push(this.onModel);
  }

  get current(): ParametricPropertiesPanel | null {
    return this.panel;
  }

  show(selection: readonly PlacedElement[]): void {
    const e = selection.length === 1 ? selection[0] : null;
    if (this.panel && e === this.panel.element) return;
    this.panel?.dispose();
    this.panel = null;
    if (!(e instanceof ParametricElement)) return;
    this.panel = this.panelFor(e);
  }

  private record(e: ParametricElement): void {
    if (this.model.findElement(e.id) !== e) return;
    e.markDirty();
    this.model.modifyElement(e.id, e);
  }

  private rebuild(e: ParametricElement): void {
    this.panel?.dispose();
    this.panel = this.panelFor(e);
  }

  private panelFor(e: ParametricElement): ParametricPropertiesPanel {
    return new ParametricPropertiesPanel(this.container, e, {
      ...this.services,
      onChange: () => this.record(e),
      onVariantChange: () => this.rebuild(e),
    });
  }

  /** After undo or redo the shown element may have been replaced: show the one now in the plan. */
  private refreshFromModel(): void {
    const p = this.panel;
    if (!p) return;
    const now = this.model.findElement(p.element.id);
    if (now === p.element) p.update();
    else if (now instanceof ParametricElement) this.rebuild(now);
    else this.show([]);
  }

  dispose(): void {
    const i = this.model.changeListeners.indexOf(this.onModel);
    if (i >= 0) this.model.changeListeners.splice(i, 1);
    this.panel?.dispose();
    this.panel = null;
  }
}
