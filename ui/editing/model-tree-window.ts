// The model inspector: a tool window over an editor's model with a type
// filter, "Only selected", the element tree, the chosen element's node form
// as JSON, and deleting it. Choosing entries selects their elements in the
// editor.

import { PlacedElement, type Element } from '../document/element';
import { ToolWindow } from '../editor/tool-window';
import type { Editor } from '../editor/editor';
import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { Button, Checkbox } from '../toolkit/buttons';
import { SingleSelect } from '../toolkit/inputs';
import { TreeView, type TreeEntry } from '../toolkit/tree';
import { inspectorEntries, inspectorTypes, type InspectorEntry } from './model-tree';

const tr = new Translator('app', 'model-inspector');
const ALL = '*';

export interface ModelInspector {
  readonly isOpen: boolean;
  readonly window: ToolWindow;
  /** Lists the model again (after it changed). */
  refresh(): void;
  close(): void;
}

function treeEntries(list: readonly InspectorEntry[]): TreeEntry[] {
  return list.map((e) => ({
    id: e.id,
    text: e.text,
    ...(e.children.length ? { entries: treeEntries(e.children) } : {}),
  }));
}

/** The element's common enclosing group among the chosen elements, when all share one. */
function commonGroup(elements: readonly PlacedElement[]): PlacedElement | null {
  const parents = new Set(elements.map((e) => e.parent));
  const [p] = [...parents];
  return parents.size === 1 && p instanceof PlacedElement ? p : null;
}

/** Opens the inspector on the editor's model. */
export function openModelInspector(editor: Editor): ModelInspector {
  const model = editor.model;
  const root = buildElement('div', { class: 'top-content-bottom no-height model-inspector' });
  root.style.cssText = 'gap:4px;min-width:22em';
  const type = new SingleSelect([]);
  type.ariaLabel = tr.translate('type-filter', 'Type');
  type.getElement().setAttribute('data-field', 'type');
  const onlySelected = new Checkbox(tr.translate('only-selected', 'Only selected'));
  onlySelected.getElement().setAttribute('data-field', 'only-selected');
  const refreshButton = new Button(tr.translate('refresh', 'Refresh'));
  refreshButton.getElement().setAttribute('data-action', 'refresh');
  const deleteButton = new Button(tr.translate('delete', 'Delete'));
  deleteButton.getElement().setAttribute('data-action', 'delete');
  const tree = new TreeView([]);
  tree.multiSelection = true;
  const treeBox = buildElement('div', { class: 'model-inspector-tree' });
  treeBox.style.cssText = 'max-height:18em;overflow:auto';
  treeBox.appendChild(tree.getElement());
  const json = buildElement('pre', { class: 'model-inspector-json' });
  json.style.cssText =
    'margin:0;max-height:16em;overflow:auto;font-family:monospace;font-size:smaller';
  const row = buildElement('div', { class: 'left-content-right center no-height' });
  row.style.flexWrap = 'wrap';
  row.append(
    type.getElement(),
    onlySelected.getElement(),
    refreshButton.getElement(),
    deleteButton.getElement(),
  );
  root.append(row, treeBox, json);

  let chosen: Element | null = null;
  const idOf = (path: string): string => path.slice(path.lastIndexOf('/') + 1);
  const show = (e: Element | null): void => {
    chosen = e;
    json.textContent = e ? JSON.stringify(e.toNode(false), null, 2) : '';
    deleteButton.text = e
      ? tr.translate('delete', 'Delete') + ' ' + e.type + (e.id ? ' — ' + e.id : '')
      : tr.translate('delete', 'Delete');
    deleteButton.setDisabled(!e);
    deleteButton.refresh();
  };
  const refresh = (): void => {
    const types = inspectorTypes(model.elements);
    const current = type.getValue() ?? ALL;
    type.setOptions([
      { id: ALL, text: tr.translate('all', 'All') },
      ...types.map((t) => ({ id: t, text: t })),
    ]);
    type.setValue(current === ALL || types.includes(current) ? current : ALL, true);
    const t = type.getValue();
    tree.setEntries(
      treeEntries(
        inspectorEntries(model.elements, {
          type: !t || t === ALL ? null : t,
          onlySelected: onlySelected.getValue(),
          selected: new Set(editor.selectedIds()),
        }),
      ),
    );
    if (chosen && !model.findElement(chosen.id)) show(null);
  };
  tree.onClick((id) => show(model.findElement(id)));
  tree.onSelectionChange((paths) => {
    const elements = paths
      .map((p) => model.findElement(idOf(p)))
      .filter((e): e is PlacedElement => e instanceof PlacedElement);
    if (!elements.length) return;
    const group = commonGroup(elements);
    if (group && editor.enteredGroup !== group) editor.setEnteredGroup(group);
    editor.selectElements(elements, true);
  });
  type.onChange(refresh);
  onlySelected.onChange(refresh);
  refreshButton.onClick(refresh);
  deleteButton.onClick(() => {
    const e = chosen;
    if (!e || !model.findElement(e.id)) return;
    model.deleteElements([e]);
    editor.refreshScene();
    show(null);
    refresh();
  });
  show(null);
  refresh();

  // With "Only selected" the list follows the editor's selection.
  const followSelection = (): void => {
    if (onlySelected.getValue()) refresh();
  };
  editor.selectionListeners.push(followSelection);
  const stopFollowing = (): void => {
    const i = editor.selectionListeners.indexOf(followSelection);
    if (i >= 0) editor.selectionListeners.splice(i, 1);
  };

  const window = new ToolWindow(false);
  window.setRaised(true);
  let open = true;
  window.setOnClose(() => {
    open = false;
    stopFollowing();
  });
  window.setWidth(360);
  // Room for the tree and the chosen element's JSON below it.
  window.setHeight(520);
  window.open(tr.translate('title', 'Model Inspector'), root);
  window.getElement().classList.add('model-inspector-window');
  return {
    get isOpen() {
      return open;
    },
    window,
    refresh,
    close: () => {
      if (!open) return;
      open = false;
      stopFollowing();
      window.close();
    },
  };
}
