// The tree view: nested entries with lazily loaded children, check boxes,
// a selection of paths and in-place renaming.

import { buildElement, renderIcon, type IconSource } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { builtinIcon } from './icons';
import { LoadingIndicator } from './loading';
import { addClass, Widget } from './widget';

export interface TreeEntry {
  id: string;
  text: string;
  icon?: IconSource;
  entries?: TreeEntry[];
  lazyChildren?: boolean;
  selectable?: boolean;
  renameText?: string;
}

interface TreeNode {
  entry: TreeEntry;
  path: string;
  depth: number;
  expanded: boolean;
  loading: boolean;
  loaded: boolean;
  row: HTMLElement;
  /** Leaves have neither a children holder nor an arrow. */
  children: HTMLElement | undefined;
  arrow: HTMLElement | undefined;
}

const tr = new Translator('app', 'tree');
export const TREE_INDENT = 16;

export class TreeView extends Widget {
  entries: TreeEntry[];
  multiSelection = false;
  selection = new Set<string>();
  highlight = false;
  private pendingDepth: { depth: number | undefined } | undefined;
  private clickHandler: ((id: string, path: string) => void) | undefined;
  private doubleClickHandler: ((id: string, path: string) => void) | undefined;
  private selectionHandler: ((paths: string[]) => void) | undefined;
  private renameHandler: ((path: string, text: string) => void) | undefined;
  private childLoader: ((id: string, path: string) => Promise<TreeEntry[]>) | undefined;
  readonly nodes = new Map<string, TreeNode>();
  private renaming = false;

  constructor(entries: TreeEntry[] = []) {
    super();
    this.entries = entries;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('tree-view');
    c.setAttribute('role', 'tree');
    if (this.multiSelection) c.setAttribute('aria-multiselectable', 'true');
    this.nodes.clear();
    const root = buildElement('div', { class: 'tree-root', role: 'none' });
    // one listener pair for all rows
    root.addEventListener('click', (e) => this.onRootClick(e));
    root.addEventListener('dblclick', (e) => {
      const node = this.nodeOfEvent(e);
      if (!node || (e.target as Element).closest('.tree-rename')) return;
      // a double click on the label renames when renaming is possible
      if (this.renameHandler && (e.target as Element).closest('.tree-label')) this.startRename(node.path);
      else this.doubleClickHandler?.(node.entry.id, node.path);
    });
    for (const e of this.entries) this.buildNode(root, e, e.id, 0);
    c.appendChild(root);
    if (this.pendingDepth) {
      const d = this.pendingDepth.depth;
      this.pendingDepth = undefined;
      this.expandToDepth(d);
    }
  }

  private buildNode(parent: HTMLElement, entry: TreeEntry, path: string, depth: number): void {
    const row = buildElement('div', {
      class: 'tree-row no-select clickable',
      role: 'treeitem',
      'aria-level': depth + 1,
      'data-path': path,
      tabindex: -1,
    });
    row.style.paddingLeft = `${depth * TREE_INDENT}px`;
    const hasChildren = (entry.entries?.length ?? 0) > 0 || entry.lazyChildren === true;
    if (hasChildren) row.setAttribute('aria-expanded', 'false');
    const hit = buildElement('span', { class: 'tree-arrow-hitbox' });
    const arrow = hasChildren ? buildElement('span', { class: 'arrow arrow-right' }) : undefined;
    if (arrow) hit.appendChild(arrow);
    row.appendChild(hit);
    const selectable = entry.selectable !== false;
    if (this.multiSelection && selectable) {
      const box = buildElement('span', {
        class: 'tree-checkbox icon small',
        role: 'checkbox',
        'aria-checked': this.selection.has(path) ? 'true' : 'false',
        'aria-label': entry.text,
      });
      const svg = renderIcon(builtinIcon(this.selection.has(path) ? 'boxTicked' : 'boxEmpty'));
      if (svg) box.appendChild(svg);
      row.appendChild(box);
    }
    if (entry.icon) {
      const ic = buildElement('span', { class: 'tree-icon icon small' });
      const svg = renderIcon(entry.icon);
      if (svg) ic.appendChild(svg);
      row.appendChild(ic);
    }
    const label = buildElement('span', { class: 'tree-label' });
    label.textContent = entry.text;
    row.appendChild(label);
    if (this.renameHandler) {
      const pencil = buildElement('span', {
        class: 'tree-rename-icon clickable icon small',
        title: tr.translate('rename', 'Rename'),
      });
      const svg = renderIcon(builtinIcon('pencil'));
      if (svg) pencil.appendChild(svg);
      row.appendChild(pencil);
    }
    const children = hasChildren ? buildElement('div', { class: 'tree-children', role: 'group' }) : undefined;
    if (children) children.style.display = 'none';
    const node: TreeNode = {
      entry,
      path,
      depth,
      expanded: false,
      loading: false,
      loaded: !entry.lazyChildren,
      row,
      children,
      arrow,
    };
    this.nodes.set(path, node);
    this.markRow(node);
    parent.appendChild(row);
    if (!children) return;
    parent.appendChild(children);
    for (const child of entry.entries ?? []) this.buildNode(children, child, `${path}/${child.id}`, depth + 1);
  }

  private nodeOfEvent(e: Event): TreeNode | undefined {
    const row = e.target instanceof Element ? e.target.closest('.tree-row') : null;
    const path = row?.getAttribute('data-path');
    return path === null || path === undefined ? undefined : this.nodes.get(path);
  }

  private onRootClick(e: MouseEvent): void {
    const node = this.nodeOfEvent(e);
    if (!node) return;
    const t = e.target as Element;
    if (t.closest('.tree-rename')) return;
    if (t.closest('.tree-arrow-hitbox')) {
      void this.toggle(node.path);
      return;
    }
    if (t.closest('.tree-checkbox')) {
      this.setSelected(node.path, !this.selection.has(node.path));
      return;
    }
    if (t.closest('.tree-rename-icon')) {
      this.startRename(node.path);
      return;
    }
    if (node.entry.selectable !== false) {
      if (this.multiSelection) this.setSelected(node.path, !this.selection.has(node.path));
      else this.selectOnly(node.path);
    }
    this.clickHandler?.(node.entry.id, node.path);
  }

  private markRow(node: TreeNode): void {
    const first = [...this.selection][0];
    node.row.classList.toggle('selected', this.highlight && !this.multiSelection && first === node.path);
    node.row.setAttribute('aria-selected', this.selection.has(node.path) ? 'true' : 'false');
    const box = node.row.querySelector('.tree-checkbox');
    if (box) {
      box.setAttribute('aria-checked', this.selection.has(node.path) ? 'true' : 'false');
      const svg = renderIcon(builtinIcon(this.selection.has(node.path) ? 'boxTicked' : 'boxEmpty'));
      if (svg) box.replaceChildren(svg);
    }
  }

  private selectionChanged(silent: boolean): void {
    for (const n of this.nodes.values()) this.markRow(n);
    if (!silent) this.selectionHandler?.([...this.selection]);
  }

  /** Expands or collapses a node; not while its children load. */
  async toggle(path: string): Promise<void> {
    const node = this.nodes.get(path);
    if (!node || node.loading || !node.children) return;
    const holder = node.children;
    if (node.expanded) {
      this.setExpanded(node, false);
      return;
    }
    this.setExpanded(node, true);
    if (!node.loaded && this.childLoader) {
      node.loading = true;
      const busy = buildElement('div', { class: 'tree-row tree-loading' });
      busy.style.paddingLeft = `${(node.depth + 1) * TREE_INDENT}px`;
      const dots = new LoadingIndicator('dots').setSize(40);
      addClass(dots, 'no-width');
      busy.appendChild(dots.getElement());
      holder.appendChild(busy);
      let children: TreeEntry[] = [];
      try {
        children = await this.childLoader(node.entry.id, path);
      } catch (error) {
        console.error('Tree dynamic load failed', error);
        children = [];
      }
      busy.remove();
      node.entry.entries = children;
      node.loaded = true;
      node.loading = false;
      for (const child of children)
        this.buildNode(holder, child, `${path}/${child.id}`, node.depth + 1);
      if (children.length === 0 && node.arrow) node.arrow.style.visibility = 'hidden';
    }
  }

  private setExpanded(node: TreeNode, flag: boolean): void {
    node.expanded = flag;
    if (node.children) node.children.style.display = flag ? '' : 'none';
    node.arrow?.classList.toggle('arrow-down', flag);
    node.arrow?.classList.toggle('arrow-right', !flag);
    if (node.row.hasAttribute('aria-expanded')) node.row.setAttribute('aria-expanded', String(flag));
  }

  /** Expands every collapsed node above the depth (all when none) whose children are given directly. */
  expandToDepth(depth?: number): this {
    if (!this.container) {
      this.pendingDepth = { depth };
      return this;
    }
    for (const n of this.nodes.values()) {
      if (depth !== undefined && n.depth >= depth) continue;
      if (!n.expanded && !n.entry.lazyChildren && (n.entry.entries?.length ?? 0) > 0) this.setExpanded(n, true);
    }
    return this;
  }

  private startRename(path: string): void {
    const node = this.nodes.get(path);
    if (!node || this.renaming) return;
    this.renaming = true;
    const label = node.row.querySelector<HTMLElement>('.tree-label')!;
    const field = buildElement('input', { type: 'text', class: 'tree-rename', 'aria-label': tr.translate('rename', 'Rename') });
    const old = node.entry.renameText ?? node.entry.text;
    field.value = old;
    label.replaceWith(field);
    field.focus();
    field.select();
    let done = false;
    const finish = (commit: boolean): void => {
      if (done) return;
      done = true;
      this.renaming = false;
      field.replaceWith(label);
      const text = field.value;
      if (commit && text !== old) this.renameHandler?.(path, text);
    };
    field.addEventListener('click', (e) => e.stopPropagation());
    field.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') finish(true);
      else if (e.key === 'Escape') {
        e.preventDefault();
        finish(false);
      }
    });
    field.addEventListener('blur', () => finish(true));
  }

  setEntries(entries: TreeEntry[]): this {
    this.entries = entries;
    return this.refresh();
  }

  onClick(handler: (id: string, path: string) => void): this {
    this.clickHandler = handler;
    return this;
  }

  onDoubleClick(handler: (id: string, path: string) => void): this {
    this.doubleClickHandler = handler;
    return this;
  }

  onSelectionChange(handler: (paths: string[]) => void): this {
    this.selectionHandler = handler;
    return this;
  }

  setSelection(paths: Iterable<string>, silent = false): this {
    this.selection = new Set(paths);
    this.selectionChanged(silent);
    return this;
  }

  getSelection(): string[] {
    return [...this.selection];
  }

  selectOnly(path: string, silent = false): this {
    return this.setSelection([path], silent);
  }

  setSelected(path: string, flag: boolean): this {
    if (!this.multiSelection) return flag ? this.selectOnly(path) : this.setSelection([...this.selection].filter((p) => p !== path));
    if (flag) this.selection.add(path);
    else this.selection.delete(path);
    this.selectionChanged(false);
    return this;
  }

  isSelected(path: string): boolean {
    return this.selection.has(path);
  }

  setRenameHandler(handler: (path: string, text: string) => void): this {
    this.renameHandler = handler;
    return this.refresh();
  }

  setChildLoader(loader: (id: string, path: string) => Promise<TreeEntry[]>): this {
    this.childLoader = loader;
    return this;
  }

  highlightSelection(flag = true): this {
    this.highlight = flag;
    for (const n of this.nodes.values()) this.markRow(n);
    return this;
  }
}

export function treeWithCheckboxes(entries: TreeEntry[] = []): TreeView {
  const t = new TreeView(entries);
  t.multiSelection = true;
  addClass(t, 'left', 'scene-graph', 'scrollable');
  return t;
}
