// The settings sections of the material selector: the catalogue line, the
// appearance (colour, texture and tiling), the surface sliders and the special
// program with its parameters. Each section edits the material in place and
// draws itself again from it.

import { Translator } from '../foundation/i18n';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { Material, MATERIAL_LIBRARY, SHADER_PROGRAMS, ShaderProgram, type ProgramParam, type ProgramParamSpec } from '../mesh/material';
import { Button, Checkbox, FieldLabel, Label } from './buttons';
import { ColorButton, enableAlpha } from './color-selector';
import { Expander, setExpanded } from './containers';
import { SingleSelect, Slider } from './inputs';
import { integerInput, NumberInput } from './number-input';
import { TextureButton, type TextureStoreLike } from './texture-widgets';
import { addClass, Panel, Widget } from './widget';

const tr = new Translator('standard-dialogs', 'material-selector-dialog');
const names = new Translator('app', '');

/** The material being edited (a preset replaces it as a whole) and what follows every edit. */
export interface MaterialEdit {
  material: Material;
  edited(): void;
}

/** A part of the selector and the function that draws it again from the material. */
export interface MaterialSection<W extends Widget = Widget> {
  widget: W;
  draw(): void;
}

function row(label: string, control: Widget): Panel {
  const p = new Panel(1, [new FieldLabel(label), control]);
  addClass(p, 'center', 'gap-8', 'no-height');
  return p;
}

const SPECIALS: { id: string; key: string; text: string }[] = [
  { id: '', key: 'special-none', text: 'None' },
  { id: 'water', key: 'special-water', text: 'Water' },
  { id: 'wood', key: 'special-wood', text: 'Wood' },
  { id: 'crystal', key: 'special-crystal', text: 'Crystal (fallback)' },
];

function specialText(id: string): string {
  switch (id) {
    case 'water':
      return tr.translate('special-water', 'Water');
    case 'wood':
      return tr.translate('special-wood', 'Wood');
    case 'crystal':
      return tr.translate('special-crystal', 'Crystal (fallback)');
    default:
      return tr.translate('special-none', 'None');
  }
}

/** The line that says which catalogue material the edited one follows, with "Make this my own". */
export function catalogueLine(edit: MaterialEdit): MaterialSection<Panel> {
  const catalogue = new Panel(1);
  addClass(catalogue, 'center', 'gap-8', 'catalogue-line');
  const drawCatalogue = (): void => {
    const m = edit.material;
    catalogue.clear();
    const entry = MATERIAL_LIBRARY.find((e) => e.id === m.id);
    catalogue.setHidden(!entry);
    if (!entry) return;
    if (entry.id === 'none') {
      catalogue.addElement(new Label(tr.translate('follows-none', 'Takes the material of what it is combined with; frosted glass on its own')));
      return;
    }
    const text = tr.translate('follows', 'Follows "{0}" — improvements to it reach this plan').replace('{0}', names.translate(`material.${entry.id}`, entry.label));
    const own = new Button(tr.translate('make-own', 'Make this my own'));
    addClass(own, 'small', 'compact');
    own.onClick(() => {
      delete edit.material.id;
      drawCatalogue();
      edit.edited();
    });
    catalogue.addElements([new Label(text), own]);
  };
  return { widget: catalogue, draw: drawCatalogue };
}

/** Colour, texture, tiling and the tile size in real-world metres. */
export function appearanceSection(edit: MaterialEdit, store: TextureStoreLike | undefined): MaterialSection<Expander> {
  const color = enableAlpha(new ColorButton(tr.translate('color', 'Color')));
  color.onInput((c) => {
    if (c) edit.material.color = c.clone();
    edit.edited();
  });
  color.onChange((c) => {
    if (c) edit.material.color = c.clone();
    edit.edited();
  });
  const texture = new TextureButton(store);
  texture.ariaLabel = tr.translate('texture', 'Texture');
  const tile = new Checkbox(tr.translate('tile', 'Tile'));
  const tileSize = new Panel(2);
  const u = new NumberInput(tr.translate('tile-u', 'U (X)'));
  const v = new NumberInput(tr.translate('tile-v', 'V (Y)'));
  for (const n of [u, v]) {
    n.decimals = 3;
    n.step = 0.1;
    n.min = 0.001;
  }
  tileSize.addElements([new Label(tr.translate('tile-size', 'Tile size in real-world metres (not model scale)')), new Panel(1, [u, v])]);
  const drawTexture = (): void => {
    const m = edit.material;
    texture.setValue(m.texture ?? '', true);
    tile.setDisabled(!m.texture);
    tile.setChecked(m.repeat);
    tileSize.setHidden(!(m.texture && m.repeat));
    u.setValue(m.texScale.x || 1);
    v.setValue(m.texScale.y || 1);
  };
  texture.onChange((id) => {
    const m = edit.material;
    if (id) m.texture = id;
    else {
      delete m.texture;
      m.repeat = false;
    }
    drawTexture();
    edit.edited();
  });
  tile.onChange((on) => {
    const m = edit.material;
    m.repeat = on && !!m.texture;
    drawTexture();
    edit.edited();
  });
  const scale = (): void => {
    edit.material.texScale = new Vec2(u.getValue() || 1, v.getValue() || 1);
    edit.edited();
  };
  u.onChange(scale);
  v.onChange(scale);
  const appearance = new Expander(
    tr.translate('appearance', 'Appearance'),
    new Panel(2, [row(tr.translate('color', 'Color'), color), row(tr.translate('texture', 'Texture'), new Panel(1, [texture, tile])), tileSize]),
  );
  return {
    widget: appearance,
    draw: () => {
      color.setColor(edit.material.color);
      drawTexture();
    },
  };
}

/** Metalness, roughness and emission as sliders of 0..256. */
export function surfaceSection(edit: MaterialEdit): MaterialSection<Expander> {
  const slider = (label: string, get: () => number, set: (x: number) => void): { row: Panel; draw: () => void } => {
    const s = new Slider().setMin(0).setMax(256).setStep(1);
    s.ariaLabel = label;
    const apply = (x: number): void => {
      set(Math.max(0, Math.min(1, x / 256)));
      edit.edited();
    };
    s.onInput(apply);
    s.onChange(apply);
    return { row: row(label, s), draw: () => s.setValue(Math.round(get() * 256)) };
  };
  const metal = slider(tr.translate('metalness', 'Metalness'), () => edit.material.metalness, (x) => (edit.material.metalness = x));
  const rough = slider(tr.translate('roughness', 'Roughness'), () => edit.material.roughness, (x) => (edit.material.roughness = x));
  const emis = slider(tr.translate('emission', 'Emission'), () => edit.material.emission, (x) => (edit.material.emission = x));
  const surface = new Expander(tr.translate('surface', 'Surface'), new Panel(2, [metal.row, rough.row, emis.row]));
  return {
    widget: surface,
    draw: () => {
      metal.draw();
      rough.draw();
      emis.draw();
    },
  };
}

/** The special program and a row per parameter of it, in name order; starts collapsed. */
export function advancedSection(edit: MaterialEdit): MaterialSection<Expander> {
  const special = new SingleSelect(SPECIALS.map((s) => ({ id: s.id, text: specialText(s.id) })));
  special.ariaLabel = tr.translate('special', 'Special');
  const params = new Panel(2);
  addClass(params, 'no-height', 'special-parameters');
  special.onChange((id) => {
    const m = edit.material;
    if (id) m.program = new ShaderProgram(id);
    else delete m.program;
    drawParams();
    edit.edited();
  });
  const drawParams = (): void => {
    params.clear();
    const program = edit.material.program;
    if (!program) return;
    const defs = SHADER_PROGRAMS[program.name]?.params ?? [];
    for (const name of [...program.values.keys()].sort()) {
      const p = program.values.get(name)!;
      const store = (value: ProgramParam['value']): void => {
        program.values.set(name, { type: p.type, value });
        edit.edited();
      };
      const r = new Panel(1, [programParamControl(name, p, defs.find((d) => d.name === name), store)]);
      addClass(r, 'param-row');
      params.addElement(r);
    }
  };
  const advanced = new Expander(
    tr.translate('advanced', 'Advanced'),
    new Panel(2, [row(tr.translate('special', 'Special'), special), new FieldLabel(tr.translate('special-parameters', 'Special Parameters')), params]),
  );
  setExpanded(advanced, false);
  advanced.expanded = false;
  return {
    widget: advanced,
    draw: () => {
      special.setValue(edit.material.program?.name ?? '', true);
      drawParams();
    },
  };
}

/** The control of one program parameter: a check box, a number field or a row of number fields. */
function programParamControl(name: string, p: ProgramParam, def: ProgramParamSpec | undefined, store: (value: ProgramParam['value']) => void): Widget {
  if (p.type === 'bool') {
    const c = new Checkbox(name).setChecked(p.value === true);
    c.onChange((x) => store(x));
    return c;
  }
  if (p.type === 'int' || p.type === 'float') {
    const n = p.type === 'int' ? integerInput(name) : new NumberInput(name);
    if (p.type === 'float') n.decimals = 3;
    n.min = def?.min;
    n.max = def?.max;
    if (def?.step !== undefined) n.step = def.step;
    n.setValue(Number(p.value));
    n.onChange((x) => store(x ?? 0));
    return n;
  }
  const vec = p.value as { x: number; y: number; z?: number };
  const axes = p.type === 'vec3' ? (['x', 'y', 'z'] as const) : (['x', 'y'] as const);
  const vrow = new Panel(1);
  addClass(vrow, 'vector-editor', 'gap-8');
  const inputs = axes.map((a) => {
    const n = new NumberInput(`${name} ${a}`);
    n.decimals = 3;
    n.step = 0.001;
    n.setValue(vec[a] ?? 0);
    return n;
  });
  const write = (): void => {
    const [x, y, z] = inputs.map((n) => n.getValue() ?? 0) as [number, number, number];
    store(p.type === 'vec3' ? new Vec3(x, y, z) : new Vec2(x, y));
  };
  for (const n of inputs) n.onChange(write);
  vrow.addElements(inputs);
  return vrow;
}
