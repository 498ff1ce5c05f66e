// The menu bar of a plan window as a person reaches it with the keyboard: the page describes the
// bar it handed to the host (titles, ids, the host's own enabled states), and the test turns a
// place in that tree into the keys that reach it: F10 opens the bar at File, Right moves to the
// next menu, Down moves to the next entry a person can choose (separators and greyed entries
// are passed over), Right opens a submenu at its first entry, Return chooses.

/**
 * Page side, for a probe's script: `menuTree()` answers the window's menu tree with the host's
 * enabled state of every entry (null where the host's bar has no such entry) and whether the
 * entry has something to run; `stubMenuActions(report)` makes every entry report its id when
 * chosen instead of acting, also in trees built later (a person choosing Exit in a walk over the
 * bar should not end it). Copy, Cut and Paste are the system's own items: the page sees them as
 * its copy, cut and paste events, which are reported and stopped the same way.
 */
export const MENU_PROBE = `
  // The host keeps the ids of Copy, Cut and Paste to itself: they are the system's items.
  const SYSTEM_EDIT = { copy: 'Copy', cut: 'Cut', paste: 'Paste' };
  async function menuTree() {
    const enabledOf = async (id) => {
      try {
        return (await shell.invoke('menu:is_enabled', { id })) === true;
      } catch {
        return null;
      }
    };
    const walk = async (list) => {
      const out = [];
      for (const e of list) {
        if (e.title === '-') out.push({ separator: true });
        else if (e.predefinedItem) out.push({ id: e.id, title: e.title, predefined: e.predefinedItem, enabled: true, action: true });
        else if (e.children) out.push({ id: e.id, title: e.title, enabled: await enabledOf(e.id), children: await walk(e.children) });
        else if (SYSTEM_EDIT[e.id]) out.push({ id: e.id, title: e.title, predefined: SYSTEM_EDIT[e.id], enabled: true, action: typeof e.action === 'function' });
        else out.push({ id: e.id, title: e.title, check: typeof e.isChecked === 'function', enabled: await enabledOf(e.id), action: typeof e.action === 'function' });
      }
      return out;
    };
    return walk(window.kolmoMenu || []);
  }
  function stubMenuActions(report) {
    const stub = (list) => {
      for (const e of list || []) {
        if (e.children) stub(e.children);
        else if (typeof e.action === 'function' && !e.action.__stub) {
          const id = e.id;
          e.action = Object.assign(() => void report(id), { __stub: true });
        }
      }
    };
    let tree = window.kolmoMenu;
    stub(tree);
    Object.defineProperty(window, 'kolmoMenu', {
      configurable: true,
      get: () => tree,
      set: (t) => {
        tree = t;
        stub(t);
      },
    });
    for (const type of ['copy', 'cut', 'paste']) {
      addEventListener(
        type,
        (e) => {
          e.preventDefault();
          e.stopImmediatePropagation();
          void report(type);
        },
        true,
      );
    }
  }
`;

/** Every entry a person chooses (leaves of the tree, submenus gone through): {path, titles, node}. */
export function* menuLeaves(tree, path = [], titles = []) {
  for (let i = 0; i < tree.length; i++) {
    const node = tree[i];
    if (node.separator) continue;
    const here = [...path, i];
    const named = [...titles, node.title];
    if (node.children) yield* menuLeaves(node.children, here, named);
    else yield { path: here, titles: named, node };
  }
}

const selectable = (n) => !n.separator && n.enabled !== false && n.enabled !== null;

/**
 * The keys from the page to the entry at the path and choosing it, or null when a person cannot
 * choose it now (it, or a submenu on the way, is greyed).
 */
export function keysTo(tree, path) {
  const [top, ...rest] = path;
  const keys = ['F10', ...Array(top).fill('Right')];
  let list = tree[top].children ?? [];
  for (let depth = 0; depth < rest.length; depth++) {
    const node = list[rest[depth]];
    if (!selectable(node)) return null;
    const before = list.slice(0, rest[depth]).filter(selectable).length;
    // In the bar's menu nothing is selected yet; an opened submenu starts at its first entry.
    keys.push(...Array(depth === 0 ? before + 1 : before).fill('Down'));
    if (node.children) keys.push('Right');
    list = node.children ?? [];
  }
  keys.push('Return');
  return keys;
}

/** "File › Export › SVG…" */
export const menuPath = (titles) => titles.join(' › ');
