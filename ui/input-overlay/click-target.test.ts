import { describe, expect, it } from 'vitest';
import { clickLabel, findClickLabel, truncateLabel, type TargetElement, type TargetNode } from './click-target';

/** A small element tree: `h('button', { title: 'x' }, 'text', h('span'))`. */
type Child = FakeElement | string;
interface FakeElement extends TargetElement {
  parentElement: FakeElement | null;
}

function h(tag: string, attributes: Record<string, string> = {}, ...content: Child[]): FakeElement {
  const nodes: TargetNode[] = [];
  const children: FakeElement[] = [];
  const el: FakeElement = {
    nodeType: 1,
    tagName: tag.toUpperCase(),
    getAttribute: (name) => attributes[name] ?? null,
    parentElement: null,
    children,
    childNodes: nodes,
    classList: { contains: (c) => (attributes.class ?? '').split(/\s+/).includes(c) },
    get textContent() {
      return nodes.map((n) => n.textContent ?? '').join('');
    },
    value: attributes.value,
    placeholder: attributes.placeholder,
  };
  for (const c of content) {
    if (typeof c === 'string') nodes.push({ nodeType: 3, textContent: c });
    else {
      c.parentElement = el;
      nodes.push(c);
      children.push(c);
    }
  }
  return el;
}

describe('the label of a clicked element', () => {
  it('takes the first of title, aria-label, data-hint and data-tooltip, whitespace collapsed', () => {
    expect(findClickLabel(h('div', { 'data-tooltip': 'tip', 'aria-label': '  Zoom \n in ' }))).toBe('Zoom in');
    expect(findClickLabel(h('button', { title: 'Undo' }, 'U'))).toBe('Undo');
    expect(findClickLabel(h('span', { title: '  ', 'data-hint': 'Hint' }))).toBe('Hint');
  });

  it('reads the text of buttons and links, the value or placeholder of inputs', () => {
    expect(findClickLabel(h('button', {}, ' Save  ', h('b', {}, 'now')))).toBe('Save now');
    expect(findClickLabel(h('a', {}, 'Open'))).toBe('Open');
    expect(findClickLabel(h('input', { value: '12 mm', placeholder: 'Length' }))).toBe('12 mm');
    expect(findClickLabel(h('input', { value: '', placeholder: 'Length' }))).toBe('Length');
    expect(findClickLabel(h('textarea', { placeholder: 'Notes' }))).toBe('Notes');
    expect(findClickLabel(h('input', { type: 'password', value: 'secret', placeholder: 'Password' }))).toBe('Password');
    // a plain element's text is not a label
    expect(findClickLabel(h('div', {}, 'some text'))).toBe('');
  });

  it('gives entries with a role their main text, leaving out key hints, icons and pictures', () => {
    expect(findClickLabel(h('div', { role: 'menuitem' }, h('span', { class: 'icon' }), ' Copy ', h('span', { class: 'key-hint' }, 'Ctrl+C')))).toBe('Copy');
    expect(findClickLabel(h('div', { role: 'tab' }, h('svg'), h('i', {}, 'x'), h('span', { class: 'no-select' }, 'n'), h('span', {}, 'Layers')))).toBe('Layers');
    expect(findClickLabel(h('div', { role: 'option' }, h('span', { title: 'Metres' }, 'm')))).toBe('Metres');
    // only the first child that is not decoration counts
    expect(findClickLabel(h('div', { role: 'button' }, h('span', {}, ''), h('span', {}, 'Later')))).toBe('');
    expect(findClickLabel(h('div', { role: 'row' }, 'Not an entry'))).toBe('');
  });

  it('looks at the attributes of children two levels down', () => {
    const deep = h('div', {}, h('div', {}, h('span', { title: 'grandchild' })), h('span', { title: 'never' }));
    // children first, then grandchildren
    expect(findClickLabel(deep)).toBe('never');
    expect(findClickLabel(h('div', {}, h('div', {}, h('span', { title: 'grandchild' }))))).toBe('grandchild');
    expect(findClickLabel(h('div', {}, h('div', {}, h('div', {}, h('span', { title: 'too deep' })))))).toBe('');
    // the text of a child button is no attribute
    expect(findClickLabel(h('div', {}, h('button', {}, 'OK')))).toBe('');
  });

  it('then the parent and its other children, then two more ancestors', () => {
    const target = h('span');
    h('div', { title: 'parent' }, target);
    expect(findClickLabel(target)).toBe('parent');

    const sibling = h('span');
    h('div', {}, sibling, h('span', { 'aria-label': 'sibling' }));
    expect(findClickLabel(sibling)).toBe('sibling');

    const path = h('path');
    h('div', { title: 'Rotate' }, h('button', {}, h('svg', {}, path)));
    expect(findClickLabel(path)).toBe('Rotate');

    const far = h('path');
    h('div', { title: 'too far' }, h('div', {}, h('div', {}, h('svg', {}, far))));
    expect(findClickLabel(far)).toBe('');
  });

  it('cuts a label longer than the maximum to one character less and an ellipsis', () => {
    const button = h('button', {}, 'Export as glTF binary file');
    expect(clickLabel(button, 20)).toBe('Export as glTF bina…');
    expect([...clickLabel(button, 20)]).toHaveLength(20);
    expect(truncateLabel('exactly twenty chars', 20)).toBe('exactly twenty chars');
    // characters, not UTF-16 units
    expect(truncateLabel('😀😀😀', 2)).toBe('😀…');
  });
});
