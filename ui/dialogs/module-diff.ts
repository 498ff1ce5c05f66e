// The module diff dialog: the stored module against the edited one, as a
// line diff ("Textual") and as matched element trees ("Structural").

import { buildElement } from '../foundation/dom';
import { Translator, fillPlaceholders } from '../foundation/i18n';
import {
  diffLinesText,
  lineDiff,
  parseBoth,
  treeDiff,
  type TreeDiffNode,
} from '../modules/module-diff';
import { Checkbox } from '../toolkit/buttons';
import { showDialog } from '../toolkit/dialogs';
import { showErrorToast } from '../toolkit/toast';
import { setSettingFlag, settingFlag, type SettingsLike } from './module-settings';

const tr = new Translator('app', 'module-diff');

const GREEN = '#2e7d32';
const RED = '#c62828';
const ORANGE = '#e65100';

/** Fills the lines of a line diff with the settings' options: collapsed runs, prefixes, marked characters. */
function drawLineDiff(
  lines: HTMLElement,
  oldText: string,
  newText: string,
  settings: SettingsLike,
): void {
  const skip = settingFlag(settings, 'moduleEditorDiffSkipUnchangedLines', true);
  const prefixes = settingFlag(settings, 'moduleEditorDiffShowPrefixes', true);
  const inline = settingFlag(settings, 'moduleEditorDiffInlineDiff', true);
  const entries = lineDiff(oldText, newText, { skipUnchanged: skip, inlineDiff: inline });
  const texts = diffLinesText(entries, prefixes, (count) =>
    fillPlaceholders(tr.translate('unchanged-lines', '<<< {0} unchanged lines >>>'), [count]),
  );
  lines.replaceChildren();
  entries.forEach((e, k) => {
    const row = buildElement('div', { class: 'module-diff-line diff-' + e.kind });
    if (e.kind === 'collapsed') {
      row.style.cssText = 'font-style:italic;color:#888888';
      row.textContent = texts[k]!;
    } else if (e.runs) {
      const prefix = texts[k]!.slice(0, texts[k]!.length - e.text.length);
      row.append(prefix);
      for (const run of e.runs) {
        const span = buildElement('span');
        span.textContent = run.text;
        if (run.changed) span.style.background = e.kind === 'insert' ? '#c8e6c9' : '#ffcdd2';
        row.appendChild(span);
      }
    } else row.textContent = texts[k]!;
    if (e.kind === 'insert') row.style.color = GREEN;
    if (e.kind === 'delete') row.style.color = RED;
    lines.appendChild(row);
  });
}

function diffLines(): HTMLElement {
  const lines = buildElement('pre', { class: 'content module-diff-lines' });
  lines.style.cssText = 'margin:0;overflow:auto;max-height:60vh;font-family:monospace';
  return lines;
}

/** The line diff of two texts alone, drawn with the diff options as they are set. */
export function lineDiffView(
  oldText: string,
  newText: string,
  settings: SettingsLike,
): HTMLElement {
  const lines = diffLines();
  lines.style.maxHeight = '40vh';
  drawLineDiff(lines, oldText, newText, settings);
  return lines;
}

function textualView(
  oldText: string,
  newText: string,
  settings: SettingsLike,
  saveSettings?: () => void,
): HTMLElement {
  const root = buildElement('div', { class: 'top-content-bottom module-diff-textual' });
  const lines = diffLines();
  const options = buildElement('div', { class: 'left-content-right center no-height' });
  const boxes: [string, string, string][] = [
    ['moduleEditorDiffSkipUnchangedLines', 'skip-unchanged', 'Skip unchanged lines'],
    ['moduleEditorDiffShowPrefixes', 'show-prefixes', 'Show +/- prefixes'],
    ['moduleEditorDiffInlineDiff', 'inline-diff', 'Show inline diff'],
  ];
  const labels = [
    tr.translate('skip-unchanged', 'Skip unchanged lines'),
    tr.translate('show-prefixes', 'Show +/- prefixes'),
    tr.translate('inline-diff', 'Show inline diff'),
  ];
  const draw = (): void => drawLineDiff(lines, oldText, newText, settings);
  boxes.forEach(([key], k) => {
    const box = new Checkbox(labels[k]!);
    box.setChecked(settingFlag(settings, key, true));
    box.onChange((on) => {
      setSettingFlag(settings, key, on);
      saveSettings?.();
      draw();
    });
    options.appendChild(box.getElement());
  });
  draw();
  root.append(options, lines);
  return root;
}

function treeView(node: TreeDiffNode): HTMLElement {
  const el = buildElement('div', { class: 'module-diff-node diff-' + node.state });
  el.style.marginLeft = '1.2em';
  const head = buildElement('div');
  const tag = buildElement('span');
  tag.textContent = '<' + node.tag;
  if (node.oldTag) tag.style.color = ORANGE;
  head.appendChild(tag);
  for (const a of node.attributes) {
    const span = buildElement('span', { class: 'diff-attribute-' + a.state });
    span.textContent = ' ' + a.name + '="' + a.value + '"';
    if (a.state === 'added') span.style.color = GREEN;
    if (a.state === 'removed')
      span.style.cssText = 'color:' + RED + ';text-decoration:line-through';
    if (a.state === 'changed') {
      span.style.color = ORANGE;
      span.title = fillPlaceholders(tr.translate('was', 'was: {0}'), [a.was ?? '']);
    }
    head.appendChild(span);
  }
  head.append(node.children.length ? '>' : '/>');
  if (node.state === 'added') head.style.color = GREEN;
  if (node.state === 'removed')
    head.style.cssText = 'color:' + RED + ';text-decoration:line-through';
  el.appendChild(head);
  for (const c of node.children) el.appendChild(treeView(c));
  return el;
}

function structuralView(oldText: string, newText: string): HTMLElement {
  const root = buildElement('div', { class: 'top-content-bottom module-diff-structural' });
  const status = buildElement('div', { class: 'space-bottom' });
  const parsed = parseBoth(oldText, newText);
  if (!parsed.ok) {
    status.textContent = parsed.error
      ? fillPlaceholders(tr.translate('parse-error-detail', 'Error parsing XML: {error}'), {
          error: parsed.error,
        })
      : tr.translate('parse-error', 'Error parsing XML');
    root.appendChild(status);
    return root;
  }
  status.textContent = tr.translate('parsed', 'XML successfully parsed');
  const tree = buildElement('div', { class: 'content' });
  tree.style.cssText = 'overflow:auto;max-height:60vh;font-family:monospace';
  tree.appendChild(treeView(treeDiff(parsed.old, parsed.new)));
  root.append(status, tree);
  return root;
}

/** Shows the stored text against the edited one. */
export async function showModuleDiff(
  oldText: string,
  newText: string,
  settings: SettingsLike,
  saveSettings?: () => void,
): Promise<void> {
  try {
    const root = buildElement('div', { class: 'module-diff top-content-bottom' });
    root.style.minWidth = '50em';
    const textual = textualView(oldText, newText, settings, saveSettings);
    const structural = structuralView(oldText, newText);
    root.append(textual, structural);
    structural.style.display = 'none';
    const switcher = buildElement('div', { class: 'left-content-right no-height space-bottom' });
    for (const [id, title] of [
      ['textual', tr.translate('textual', 'Textual')],
      ['structural', tr.translate('structural', 'Structural')],
    ] as const) {
      const b = buildElement('button', { class: 'module-diff-tab', 'data-tab': id });
      b.textContent = title;
      b.addEventListener('click', () => {
        textual.style.display = id === 'textual' ? '' : 'none';
        structural.style.display = id === 'structural' ? '' : 'none';
      });
      switcher.appendChild(b);
    }
    root.prepend(switcher);
    await showDialog(tr.translate('title', 'Module Diff'), root, ['CLOSE'], {
      closeText: tr.translate('close', 'Close'),
    });
  } catch (e) {
    console.error('Error showing module diff', e);
    showErrorToast(tr.translate('failed', 'Error showing module diff'));
  }
}
