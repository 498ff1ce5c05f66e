// The plan properties dialog: scale, annotation size, background colour, author, licence and
// description of the plan. OK writes them into the plan's properties as one undoable step.

import type { Element } from '../document/element';
import { recordOperation, ModifyOperation, silently, type Model } from '../document/model';
import { planProperties, type Properties } from '../document/plan-elements';
import { Color, parseColor } from '../geometry/color';
import { createFont, defaultCharAttributes, RichText } from '../text/rich-text';
import { RichTextEditor } from '../text/rich-text-editor';
import * as toolkit from '../toolkit';
import { showDialog } from '../toolkit/dialogs';
import { ScaleSelect } from '../toolkit/scale-inputs';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'plan-properties-dialog');

/** The licences offered, by their stored ids ("" keeps all rights). */
export const LICENSES: readonly string[] = ['', 'cc0', 'cc-by', 'cc-by-sa'];

export interface PlanPropertyValues {
  scale: number;
  annotationScale: number;
  background: Color;
  author: string;
  license: string;
  description: RichText;
}

/** What the dialog shows of the plan's properties (declared defaults where the plan has none). */
export function planPropertyValues(p: Properties, planScale: number): PlanPropertyValues {
  const scale = p.get('scale', 'f');
  const annotation = p.get('annotationScale', 'f');
  const license = p.getString('license', '');
  return {
    scale: typeof scale === 'number' && scale > 0 ? scale : planScale,
    annotationScale: typeof annotation === 'number' && annotation > 0 ? annotation : 1,
    background: p.getColor('backgroundColor')?.clone() ?? new Color(0.9, 0.9, 0.9, 1),
    author: p.getString('author', ''),
    license: LICENSES.includes(license) ? license : '',
    description: p.getText('description')?.clone() ?? new RichText(),
  };
}

/**
 * Writes the values into a copy of the plan's properties and records it as one step. A scale or
 * annotation size that is not a positive number is left as it was.
 */
export function writePlanProperties(model: Model, values: PlanPropertyValues): void {
  const old = silently(model, () => planProperties(model));
  const next = old.clone() as Properties;
  next.setStringParameter('author', values.author);
  next.setStringParameter('license', values.license);
  next.setText('description', values.description.clone());
  if (values.scale > 0 && Number.isFinite(values.scale)) next.setFloatParameter('scale', values.scale);
  if (values.annotationScale > 0 && Number.isFinite(values.annotationScale)) next.setFloatParameter('annotationScale', values.annotationScale);
  next.setColor('backgroundColor', values.background.clone());
  model.replaceElement(old.id, next as unknown as Element);
  recordOperation(model, new ModifyOperation((next as unknown as Element).clone()));
}

/** The size the description is edited at: smaller runs are raised to it, and it is the size of new text. */
export const DESCRIPTION_EDIT_SIZE = 14;

/** A copy of the description for editing, every run smaller than the editing size raised to it. */
export function descriptionForEditing(text: RichText): RichText {
  const copy = text.clone();
  for (const run of copy.runs) if (!(run.char.font.size >= DESCRIPTION_EDIT_SIZE)) run.char.font = { ...run.char.font, size: DESCRIPTION_EDIT_SIZE };
  return copy;
}

export interface PlanPropertiesHost {
  readonly model: Model;
  /** Puts the view's plan-wide values into the properties before they are shown. */
  storePlanSettings(): void;
  /** After OK: the plan-wide view settings read again. */
  applied(values: PlanPropertyValues): void;
}

function row(doc: Document, label: string, control: HTMLElement): HTMLElement {
  const r = doc.createElement('label');
  r.style.cssText = 'display:flex;flex-direction:column;gap:2px;margin-bottom:8px';
  const s = doc.createElement('span');
  s.textContent = label;
  r.append(s, control);
  return r;
}

/** Shows the dialog; answers the values written on OK, else null. */
export async function openPlanPropertiesDialog(host: PlanPropertiesHost, doc: Document = document): Promise<PlanPropertyValues | null> {
  host.storePlanSettings();
  const model = host.model;
  const values = planPropertyValues(silently(model, () => planProperties(model)), model.context.planScale);
  const content = doc.createElement('div');
  content.className = 'plan-properties-dialog';
  content.style.cssText = 'min-width:420px';

  const scale = new ScaleSelect();
  scale.ratio = values.scale;
  scale.onChange((r) => void (values.scale = r));
  const annotation = doc.createElement('input');
  annotation.type = 'number';
  annotation.name = 'annotationScale';
  annotation.min = '0.01';
  annotation.step = '0.1';
  annotation.value = String(values.annotationScale);
  const background = doc.createElement('input');
  background.type = 'color';
  background.name = 'backgroundColor';
  background.value = values.background.toCss();
  const author = doc.createElement('input');
  author.name = 'author';
  author.value = values.author;
  const license = doc.createElement('select');
  license.name = 'license';
  const licenseNames = [tr('license-none', 'All rights reserved'), 'CC0 1.0', 'CC BY 4.0', 'CC BY-SA 4.0'];
  LICENSES.forEach((id, i) => {
    const o = doc.createElement('option');
    o.value = id;
    o.textContent = licenseNames[i]!;
    license.append(o);
  });
  license.value = values.license;
  const typed = defaultCharAttributes();
  typed.font = createFont(typed.font.family, DESCRIPTION_EDIT_SIZE);
  const description = new RichTextEditor({ kit: toolkit, height: 180, margin: 2, label: tr('description', 'Description'), charAttributes: typed });
  description.setRichText(descriptionForEditing(values.description));

  content.append(
    row(doc, tr('scale', 'Scale'), scale.getElement()),
    row(doc, tr('annotation-scale', 'Annotation size factor'), annotation),
    row(doc, tr('background', 'Background color'), background),
    row(doc, tr('author', 'Author'), author),
    row(doc, tr('license', 'License'), license),
    row(doc, tr('description', 'Description'), description.getElement()),
  );
  try {
    const result = await showDialog(tr('title', 'Plan Properties'), content, ['OK', 'CLOSE']);
    if (result !== 'OK') return null;
    const a = Number(annotation.value);
    const out: PlanPropertyValues = {
      scale: values.scale,
      annotationScale: Number.isFinite(a) && a >= 0.01 ? a : values.annotationScale,
      background: parseColor(background.value) ?? values.background,
      author: author.value,
      license: LICENSES.includes(license.value) ? license.value : '',
      description: description.getRichText(),
    };
    writePlanProperties(model, out);
    host.applied(out);
    return out;
  } finally {
    description.destroy();
  }
}
