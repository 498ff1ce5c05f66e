// File › Example Plans…: the example plans that ship with the program, one category at a time,
// each with its title, scale, author, size and description in the user's language; choosing one
// closes the dialog and opens it.

import { buildElement } from '../foundation/dom';
import { openDialog } from '../toolkit/dialogs';
import { showErrorToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import {
  defaultCategoryLabel,
  exampleInfoLine,
  examplePlans,
  examplesByCategory,
  initialExampleCategory,
  openExamplePlan,
  type ExampleCatalogue,
  type ExamplePlan,
} from './example-plans-model';

const tr = lazyTranslationFunction('app', 'example-plans');

export interface ExamplePlansHost {
  /** Reads the catalogue; false when it cannot be had. */
  initialize(): Promise<boolean>;
  catalogue: ExampleCatalogue;
  /** The address of a file in the catalogue's folder (the preview pictures). */
  assetUrl(fileName: string): string;
  fetch(id: string): Promise<Uint8Array>;
  /** Opens the chosen example here or in a new window. */
  open(name: string, bytes: Uint8Array, plan: ExamplePlan): Promise<void>;
  language(): string;
  /** The remembered category ("examplePlansFolder"), and storing a new one. */
  rememberedCategory(): string;
  rememberCategory(category: string): void;
  log?: Pick<Console, 'error' | 'warn'>;
}

/** The category's label: its translation, else its name with a capital. */
function categoryLabel(category: string): string {
  return tr('category-' + category, defaultCategoryLabel(category));
}

function exampleRow(plan: ExamplePlan, host: ExamplePlansHost, choose: (plan: ExamplePlan) => void): HTMLElement {
  const row = buildElement('div', { class: 'example-plan-row left-content-right center clickable', role: 'button', tabindex: '0', 'data-example-id': plan.id });
  if (plan.image) {
    const img = buildElement('img', { class: 'example-plan-preview left space-right', width: '96', height: '60', alt: '' });
    img.addEventListener('error', () => img.remove());
    img.src = host.assetUrl(plan.image);
    row.appendChild(img);
  }
  const texts = buildElement('div', { class: 'example-plan-texts' });
  const title = buildElement('b', { class: 'example-plan-title' });
  title.textContent = plan.title;
  texts.appendChild(title);
  const info = exampleInfoLine(plan);
  if (info) {
    const line = buildElement('div', { class: 'example-plan-info' });
    line.textContent = info;
    texts.appendChild(line);
  }
  if (plan.description) {
    const d = buildElement('div', { class: 'example-plan-description' });
    d.textContent = plan.description;
    texts.appendChild(d);
  }
  row.appendChild(texts);
  row.addEventListener('click', () => choose(plan));
  row.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    choose(plan);
  });
  return row;
}

/** Shows the example plans; resolves when the dialog is closed (and a chosen plan handed on). */
export async function examplePlansDialog(host: ExamplePlansHost): Promise<void> {
  const log = host.log ?? console;
  if (!(await host.initialize())) {
    showErrorToast(tr('catalog-load-failed', 'Example plans are not available.'));
    return;
  }
  const plans = examplePlans(host.catalogue, host.language());
  if (plans.length === 0) {
    showErrorToast(tr('catalog-empty', 'No example plans are available.'));
    return;
  }
  const groups = examplesByCategory(plans);
  const categories = [...groups.keys()];
  let chosen: ExamplePlan | null = null;

  const content = buildElement('div', { class: 'example-plans' });
  const list = buildElement('div', { class: 'example-plans-list' });
  let dialog: ReturnType<typeof openDialog> | null = null;
  const choose = (plan: ExamplePlan) => {
    chosen = plan;
    dialog?.close('CLOSE');
  };
  const showCategory = (category: string) => {
    list.replaceChildren(...(groups.get(category) ?? []).map((p) => exampleRow(p, host, choose)));
    list.scrollTop = 0;
  };
  const first = initialExampleCategory(categories, host.rememberedCategory());
  if (categories.length > 1) {
    const select = buildElement('select', { class: 'example-plans-category', 'aria-label': tr('category', 'Category') });
    for (const c of categories) {
      const o = buildElement('option', { value: c });
      o.textContent = categoryLabel(c);
      select.appendChild(o);
    }
    select.value = first;
    select.addEventListener('change', () => {
      host.rememberCategory(select.value);
      showCategory(select.value);
    });
    content.appendChild(select);
  }
  content.appendChild(list);
  showCategory(first);

  const width = Math.max(240, Math.min(560, window.innerWidth - 80));
  dialog = openDialog(tr('dialog-title', 'Example Plans'), content, ['CLOSE'], {
    titleKey: 'example-plans/dialog-title',
    closeText: tr('close-button', 'Close'),
    onOpen: () => (list.querySelector('.example-plan-row') as HTMLElement | null)?.focus(),
  });
  dialog.dialog.style.width = width + 'px';
  // The dialog's frame takes about 110 px of the 70 % it may be high; the list scrolls in the rest.
  list.style.maxHeight = Math.max(120, Math.floor(window.innerHeight * 0.7) - 110) + 'px';
  await dialog.result;
  const plan = chosen as ExamplePlan | null;
  if (!plan) return;
  try {
    await openExamplePlan(plan, {
      fetch: (id) => host.fetch(id),
      open: (name, bytes, p) => host.open(name, bytes, p),
      errorToast: (text) => void showErrorToast(text),
      loadFailedText: tr('load-failed', 'The example plan could not be loaded.'),
      log,
    });
  } catch (e) {
    log.error('Failed to load example plan', plan.id, e);
    showErrorToast(tr('load-failed', 'The example plan could not be loaded.'));
  }
}
