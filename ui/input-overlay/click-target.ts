// The name of what was clicked, found from the clicked element, its children and its ancestors.
// It reads elements through the few members below, which page elements have, so the search runs
// on plain objects as well.

export interface TargetNode {
  /** 1 for elements, 3 for text. */
  readonly nodeType: number;
  readonly textContent: string | null;
}

export interface TargetElement extends TargetNode {
  readonly tagName: string;
  getAttribute(name: string): string | null;
  readonly parentElement: TargetElement | null;
  readonly children: ArrayLike<TargetElement>;
  readonly childNodes: ArrayLike<TargetNode>;
  readonly classList: { contains(name: string): boolean };
  /** Inputs only. */
  readonly value?: unknown;
  readonly placeholder?: unknown;
}

const TEXT_NODE = 3;
const LABEL_ATTRIBUTES = ['title', 'aria-label', 'data-hint', 'data-tooltip'];
const TEXT_ROLES = ['menuitem', 'button', 'option', 'tab', 'link'];
const ELLIPSIS = '…';

function clean(text: unknown): string {
  return typeof text === 'string' ? text.replace(/\s+/g, ' ').trim() : '';
}

function tagOf(el: TargetElement): string {
  return el.tagName.toUpperCase();
}

function attributeLabel(el: TargetElement): string {
  for (const name of LABEL_ATTRIBUTES) {
    const v = clean(el.getAttribute(name));
    if (v) return v;
  }
  return '';
}

/** A child that is decoration beside an entry's text: a key hint, an icon, a picture. */
function isDecoration(el: TargetElement): boolean {
  const tag = tagOf(el);
  return el.classList.contains('key-hint') || el.classList.contains('no-select') || el.classList.contains('icon') || tag === 'SVG' || tag === 'I';
}

/** The text of a menu entry, tab or the like: its own first text, else its first child's. */
function mainText(el: TargetElement): string {
  for (let i = 0; i < el.childNodes.length; i++) {
    const node = el.childNodes[i]!;
    if (node.nodeType !== TEXT_NODE) continue;
    const text = clean(node.textContent);
    if (text) return text;
  }
  for (let i = 0; i < el.children.length; i++) {
    const child = el.children[i]!;
    if (isDecoration(child)) continue;
    return clean(child.getAttribute('title')) || clean(child.textContent);
  }
  return '';
}

/** The label an element gives itself. */
function ownLabel(el: TargetElement): string {
  const attribute = attributeLabel(el);
  if (attribute) return attribute;
  const tag = tagOf(el);
  if (tag === 'BUTTON' || tag === 'A') {
    const text = clean(el.textContent);
    if (text) return text;
  }
  if (tag === 'INPUT' || tag === 'TEXTAREA') {
    // What is typed into a password field is not for the screen.
    const secret = clean(el.getAttribute('type')).toLowerCase() === 'password';
    const text = (secret ? '' : clean(el.value)) || clean(el.placeholder);
    if (text) return text;
  }
  const role = clean(el.getAttribute('role'));
  if (TEXT_ROLES.includes(role)) return mainText(el);
  return '';
}

function childrenOf(el: TargetElement): TargetElement[] {
  return Array.from(el.children);
}

/** The first label attribute on the children, then the grandchildren, of `el`, skipping `except`. */
function attributeBelow(el: TargetElement, depth: number, except?: TargetElement): string {
  let level = childrenOf(el).filter((c) => c !== except);
  for (let d = 0; d < depth && level.length > 0; d++) {
    for (const child of level) {
      const label = attributeLabel(child);
      if (label) return label;
    }
    level = level.flatMap(childrenOf);
  }
  return '';
}

/**
 * The label of a clicked element, whitespace collapsed; '' when nothing around it has one.
 * Beyond the element itself only the label attributes count: of its children and grandchildren,
 * of its parent and the parent's other children, of two further ancestors.
 */
export function findClickLabel(target: TargetElement): string {
  const own = ownLabel(target);
  if (own) return own;
  const below = attributeBelow(target, 2);
  if (below) return below;
  const parent = target.parentElement;
  if (!parent) return '';
  const ofParent = attributeLabel(parent) || attributeBelow(parent, 1, target);
  if (ofParent) return ofParent;
  let ancestor = parent.parentElement;
  for (let i = 0; i < 2 && ancestor; i++, ancestor = ancestor.parentElement) {
    const label = attributeLabel(ancestor);
    if (label) return label;
  }
  return '';
}

/** A label cut to `max` characters: one less and an ellipsis when it is longer. */
export function truncateLabel(label: string, max: number): string {
  const chars = [...label];
  if (chars.length <= max) return label;
  return chars.slice(0, Math.max(0, max - 1)).join('') + ELLIPSIS;
}

/** What the mouse box writes for a click on `target`. */
export function clickLabel(target: TargetElement, max: number): string {
  return truncateLabel(findClickLabel(target), max);
}
