// The module selection dialog: a filterable, sortable table of every known
// track module with favourites, origin and the archive box, answering the
// chosen names. In single mode it picks one module.

import { buildElement, iconFromPath, type IconSource } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import {
  getMultiValueOrNone,
  settingFlag,
  setSettingFlag,
  storeMultiValue,
  type SettingsLike,
} from './module-settings';
import {
  Checkbox,
  IconButton,
  InfoButton,
  ToggleIconButton,
  setInfoTextKey,
} from '../toolkit/buttons';
import { openDialog } from '../toolkit/dialogs';
import { StringInput } from '../toolkit/inputs';
import { compareTextsEmptyFirst, ListView } from '../toolkit/lists';
import { builtinIcon } from '../toolkit/icons';
import {
  confirmRemoveModule,
  confirmRevertModule,
  helpIcon,
  type LibraryStore,
} from './library-dialogs';
import {
  compareByFavourite,
  compareScale,
  favouritesToStore,
  groupedOrderOf,
  moduleGroupsOf,
  moduleRowsOf,
  moduleRowVisible,
  rowInGroup,
  scaleText,
  type GroupChoice,
  type ModuleRow,
  type ModuleRowSource,
} from './module-rows';
import { scaleHeading } from '../modules/library-index';
import { closeTeaching, showTeaching, type TeachingStep } from '../tutorials';

const tr = new Translator('app', 'select-modules-dialog');
const teachTr = tr.sub('teach');

/** The first-use teaching of the dialog in activate mode, anchored at the controls' teach ids. */
const INTRO_TEACHING = 'select-modules-dialog-intro';
const introSteps = (): TeachingStep[] => [
  {
    id: 'selection-checkbox',
    text: teachTr.translate(
      'selection-checkbox',
      'Tick every module whose track you want to build with. Only the track of the ticked modules is offered in the plan. You can reopen this dialog at any time by pressing "m", or from the View menu.',
    ),
  },
  {
    id: 'favourite-button',
    text: teachTr.translate(
      'favourite-button',
      'Mark the modules you use often with the star. Favourites stay at the top of the list, and the archive box never hides them.',
    ),
  },
  {
    id: 'archive-box',
    text: teachTr.translate(
      'archive-box',
      'The archive box shows modules that are no longer in production. Open it when you build with older track.',
    ),
  },
  {
    id: 'filter',
    text: teachTr.translate('filter', 'Type here to narrow the list down to the modules whose name matches.'),
  },
];

export type ModuleSelectionMode = 'activate' | 'several' | 'one';

export type ModuleSelectionStore = ModuleRowSource & LibraryStore;

export interface ModuleSelectionOptions {
  settings: SettingsLike;
  /** Persists the settings after the dialog closed. */
  saveSettings?: () => void;
}

const ICONS: Record<string, IconSource> = {
  padlock: iconFromPath(
    'M30 46 L30 32 C30 10 70 10 70 32 L70 46 M22 46 L78 46 L78 88 L22 88 Z M50 62 L50 72',
  ),
  document: iconFromPath(
    'M24 10 L62 10 L78 26 L78 90 L24 90 Z M62 10 L62 26 L78 26 M34 44 L68 44 M34 58 L68 58 M34 72 L60 72',
  ),
  pencil: builtinIcon('pencil'),
  funnel: iconFromPath('M12 16 L88 16 L58 52 L58 84 L42 76 L42 52 Z'),
  boxOpen: iconFromPath(
    'M14 40 L86 40 L86 88 L14 88 Z M14 40 L4 20 L40 20 L50 40 M86 40 L96 20 L60 20 L50 40',
  ),
  boxClosed: iconFromPath(
    'M14 34 L86 34 L86 88 L14 88 Z M10 18 L90 18 L90 34 L10 34 Z M40 50 L60 50',
  ),
  star: builtinIcon('star'),
  starFilled: iconFromPath(
    'M50 10 L61 38 L91 39 L67 58 L76 88 L50 70 L24 88 L33 58 L9 39 L39 38 Z',
    { fill: '#f5c518' },
  ),
};

/** An icon button bound to a boolean setting: an open or closed box that flips the setting. */
export function settingToggleButton(
  settings: SettingsLike,
  key: string,
  tooltip: string,
  onToggle?: (on: boolean) => void,
): IconButton {
  const button = new IconButton(
    settingFlag(settings, key) ? ICONS.boxOpen : ICONS.boxClosed,
    tooltip,
  );
  button.selected = settingFlag(settings, key);
  button.onClick(() => {
    const on = !settingFlag(settings, key);
    setSettingFlag(settings, key, on);
    button.selected = on;
    button.icon = on ? ICONS.boxOpen! : ICONS.boxClosed!;
    button.refresh();
    onToggle?.(on);
  });
  return button;
}

interface OriginCell {
  icon: IconSource;
  tooltip: string;
  action: 'revert' | 'remove' | null;
}

export function originCell(row: ModuleRow): OriginCell {
  if (row.origin === 'library' && row.replacesShipped) {
    let tip = tr.translate(
      'origin-override',
      'Your own version, replacing the one that comes with Kolmo',
    );
    if (row.shippedChanged)
      tip +=
        '. ' +
        tr.translate(
          'origin-shipped-changed',
          "Kolmo's version has changed since you took it over",
        );
    tip += ' — ' + tr.translate('origin-click-revert', "click to use Kolmo's version again");
    return { icon: ICONS.pencil!, tooltip: tip, action: 'revert' };
  }
  if (row.origin === 'library')
    return {
      icon: ICONS.pencil!,
      tooltip:
        tr.translate('origin-library', 'From your module library') +
        ' — ' +
        tr.translate('origin-click-remove', 'click to remove it from your library'),
      action: 'remove',
    };
  if (row.origin === 'plan')
    return {
      icon: ICONS.document!,
      tooltip: tr.translate(
        'origin-plan',
        'Comes with the open plan and is not stored in your library',
      ),
      action: null,
    };
  if (row.origin === 'session')
    return {
      icon: ICONS.document!,
      tooltip: tr.translate(
        'origin-session',
        'Installed for this session only and not stored in your library',
      ),
      action: null,
    };
  return {
    icon: ICONS.padlock!,
    tooltip: tr.translate('origin-shipped', 'Comes with Kolmo'),
    action: null,
  };
}

/** The dialog; answers the chosen names, or none when cancelled. */
export async function selectModulesDialog(
  store: ModuleSelectionStore,
  selected: Iterable<string>,
  mode: ModuleSelectionMode = 'activate',
  options: ModuleSelectionOptions,
): Promise<Set<string> | null> {
  const settings = options.settings;
  const single = mode === 'one';
  const initiallySelected = new Set(selected);
  const favourites = new Set(getMultiValueOrNone(settings, 'favourite-modules'));
  let rows = moduleRowsOf(store);
  const onlyOwnKey = single ? 'show-only-own-modules-in-editor' : 'show-only-own-modules';

  const root = buildElement('div', { class: 'top-content-bottom module-selection' });
  root.style.minWidth = '60em';
  root.style.height = '70vh';

  // top row
  const top = buildElement('div', { class: 'top space-bottom left-content-right center' });
  const funnel = new IconButton(ICONS.funnel, tr.translate('filter', 'Filter'));
  funnel.disabled = true;
  const filter = new StringInput();
  filter.placeholder = tr.translate('filter-placeholder', 'Filter');
  filter.getElement().setAttribute('data-teach-id', 'filter');
  filter.getElement().classList.add('content');
  let list: ListView<ModuleRow>;
  let drawGroups = (): void => {};
  const refilter = (): void => {
    list.refresh();
    list.firstPage();
    drawGroups();
  };
  const archive = settingToggleButton(
    settings,
    'show-discontinued-modules',
    tr.translate('archive-box', 'Show discontinued modules'),
    refilter,
  );
  archive.getElement().setAttribute('data-teach-id', 'archive-box');
  top.append(funnel.getElement(), filter.getElement(), archive.getElement());
  let onlyOwn: IconButton | null = null;
  if (rows.some((r) => r.origin === 'library')) {
    onlyOwn = settingToggleButton(
      settings,
      onlyOwnKey,
      tr.translate('only-own', 'Show only your own modules'),
      refilter,
    );
    onlyOwn.getElement().classList.add('only-own-modules');
    top.appendChild(onlyOwn.getElement());
  }

  // table
  const selection = (): ReadonlySet<string> => new Set(list.getSelection());
  // Past favourites and the selection, the rows follow their scale and maker groups.
  const groupedOrder = groupedOrderOf(rows);
  const columns = [
    { id: 'favourite', comparator: compareByFavourite(favourites, selection, groupedOrder) },
    {
      id: 'source',
      title: tr.translate('column-source', 'Source'),
      comparator: (a: ModuleRow, b: ModuleRow) => compareTextsEmptyFirst(a.origin, b.origin),
    },
    {
      id: 'name',
      title: tr.translate('column-name', 'Name'),
      comparator: (a: ModuleRow, b: ModuleRow) => compareTextsEmptyFirst(a.name, b.name),
    },
    {
      id: 'manufacturer',
      title: tr.translate('column-manufacturer', 'Manufacturer'),
      comparator: (a: ModuleRow, b: ModuleRow) =>
        compareTextsEmptyFirst(a.manufacturer, b.manufacturer),
    },
    {
      id: 'system',
      title: tr.translate('column-system', 'System'),
      comparator: (a: ModuleRow, b: ModuleRow) => compareTextsEmptyFirst(a.system, b.system),
    },
    { id: 'scale', title: tr.translate('column-scale', 'Scale'), comparator: compareScale },
  ];
  let open: ReturnType<typeof openDialog> | null = null;
  const reload = (): void => {
    rows = moduleRowsOf(store);
    groupedOrder.clear();
    for (const [name, at] of groupedOrderOf(rows)) groupedOrder.set(name, at);
    list.setData(rows);
    drawGroups();
  };
  const cell = (columnId: string, row: ModuleRow): HTMLElement | string => {
    switch (columnId) {
      case 'favourite': {
        const star = new ToggleIconButton(ICONS.star!, ICONS.starFilled!);
        star.setSelected(favourites.has(row.name));
        star.onChange((on) => {
          if (on) favourites.add(row.name);
          else favourites.delete(row.name);
          if (!on) list.refresh();
        });
        const el = star.getElement();
        el.classList.add('favourite-button');
        el.setAttribute('data-teach-id', 'favourite-button');
        el.addEventListener('click', (e) => e.stopPropagation());
        return el;
      }
      case 'source': {
        const o = originCell(row);
        const b = new IconButton(o.icon, o.tooltip);
        const el = b.getElement();
        el.classList.add('module-origin', 'origin-' + row.origin);
        el.title = o.tooltip;
        if (o.action) {
          b.onClick(() => {
            const run =
              o.action === 'revert'
                ? confirmRevertModule(store, row.name)
                : confirmRemoveModule(store, row.name);
            void run.then((changed) => {
              if (changed) reload();
            });
          });
        } else b.disabled = true;
        el.addEventListener('click', (e) => e.stopPropagation());
        return el;
      }
      case 'name':
        return row.name;
      case 'manufacturer':
        return row.manufacturer ?? '';
      case 'system':
        return row.system ?? '';
      case 'scale':
        return scaleText(row.scale);
    }
    return '';
  };
  list = new ListView<ModuleRow>(columns, cell, !single, (r) => r.name);
  list.firstCheckboxTeachId = 'selection-checkbox';
  let groupChoice: GroupChoice | null = null;
  const visibleByFilters = (row: ModuleRow): boolean =>
    moduleRowVisible(row, {
      filter: filter.getValue(),
      onlyOwn: onlyOwn !== null && settingFlag(settings, onlyOwnKey),
      showDiscontinued: settingFlag(settings, 'show-discontinued-modules'),
      favourites,
      initiallySelected,
    });
  list.filter = (row) => rowInGroup(row, groupChoice) && visibleByFilters(row);

  // The scales and, under each, their makers: a click narrows the table to one of them.
  const groupsBox = buildElement('div', { class: 'module-groups', role: 'tree' });
  groupsBox.setAttribute('aria-label', tr.translate('groups', 'Scales and makers'));
  groupsBox.style.cssText = 'flex:0 0 15em;overflow:auto;padding-right:6px;margin-right:6px;border-right:1px solid rgba(128,128,128,0.4)';
  const sameChoice = (a: GroupChoice | null, b: GroupChoice | null): boolean =>
    a === b || (a !== null && b !== null && a.scale === b.scale && a.maker === b.maker);
  drawGroups = (): void => {
    groupsBox.replaceChildren();
    const entry = (text: string, count: number, choice: GroupChoice | null, level: number): void => {
      const chosen = sameChoice(choice, groupChoice);
      if (count === 0 && !chosen && choice !== null) return;
      const el = buildElement('div', {
        class: 'clickable module-group ' + (level === 1 ? 'module-group-scale' : 'module-group-maker'),
        role: 'treeitem',
        'aria-level': String(level),
        'aria-selected': chosen ? 'true' : 'false',
        'data-scale': choice?.scale,
        'data-maker': choice?.maker ?? undefined,
      });
      el.textContent = text + ' (' + count + ')';
      el.style.cssText =
        (level === 1 ? 'font-weight:bold;padding:3px 4px 1px;' : 'padding:1px 4px 1px 16px;') +
        'white-space:nowrap;overflow:hidden;text-overflow:ellipsis;' +
        (chosen ? 'background:var(--default-selected-background-color,#38f);color:var(--default-selected-foreground-color,#fff)' : '');
      el.title = text;
      el.addEventListener('click', () => {
        groupChoice = choice;
        refilter();
      });
      groupsBox.appendChild(el);
    };
    const visible = rows.filter(visibleByFilters);
    entry(tr.translate('all-scales', 'All scales'), visible.length, null, 1);
    const shown = new Set(visible.map((r) => r.name));
    for (const g of moduleGroupsOf(rows)) {
      const count = (items: readonly ModuleRow[]) => items.filter((r) => shown.has(r.name)).length;
      entry(scaleHeading(g, tr.translate('other-scale', 'Other')), count(g.makers.flatMap((m) => m.items)), { scale: g.key, maker: null }, 1);
      for (const m of g.makers) entry(m.maker || tr.translate('other-makers', 'Other makers'), count(m.items), { scale: g.key, maker: m.maker }, 2);
    }
  };
  list.setData(rows);
  list.setSelection(
    [...initiallySelected].filter((n) => rows.some((r) => r.name === n)),
    true,
  );
  list.sortBy('favourite', true);
  if (single) list.onActivate(() => open?.close('OK'));

  filter.onInput(() => refilter());
  filter.getElement().addEventListener('keydown', (e) => {
    // Keys typed into the filter stay in the dialog; ArrowDown goes on into the table.
    e.stopPropagation();
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      list.focus();
    }
  });

  const tableBox = buildElement('div', { class: 'content module-selection-table' });
  tableBox.style.minHeight = '0';
  tableBox.style.display = 'flex';
  tableBox.style.flexDirection = 'row';
  const listBox = buildElement('div');
  listBox.style.cssText = 'flex:1 1 auto;min-width:0;min-height:0;display:flex;flex-direction:column';
  listBox.appendChild(list.getElement());
  tableBox.append(groupsBox, listBox);
  drawGroups();

  // bottom
  const bottom = buildElement('div', { class: 'bottom space-top top-content-bottom no-height' });
  const disclaimer = buildElement('div', { class: 'left-content-right center' });
  const info = new InfoButton();
  setInfoTextKey(info, 'catalog-disclaimer-detail', DISCLAIMER(), 'select-modules-dialog');
  const line = buildElement('div', { class: 'content clickable catalog-disclaimer' });
  line.textContent = tr.translate(
    'catalog-disclaimer',
    'Catalog data is provided on a best-effort basis and may be incomplete.',
  );
  line.addEventListener('click', () => info.getElement().click());
  disclaimer.append(info.getElement(), line);
  bottom.appendChild(disclaimer);
  let atStart: Checkbox | null = null;
  if (mode === 'activate') {
    atStart = new Checkbox(
      tr.translate('open-at-start', 'Open this dialog when creating a new plan'),
    );
    atStart.setChecked(settingFlag(settings, 'openModuleDialogAtStart', true));
    bottom.appendChild(atStart.getElement());
  }
  root.append(top, tableBox, bottom);

  open = openDialog(
    single ? tr.translate('title-one', 'Select a Module') : tr.translate('title', 'Select Modules'),
    root,
    ['CLOSE', 'OK'],
    {
      closeText: tr.translate('cancel', 'Cancel'),
      okText:
        mode === 'activate'
          ? tr.translate('activate', 'Activate')
          : tr.translate('select', 'Select'),
      headerIcons: [helpIcon('module-selection')],
      onOpen: () => {
        filter.focus();
        if (mode === 'activate')
          showTeaching({
            namespace: 'app',
            prefix: 'select-modules-dialog',
            teachingId: INTRO_TEACHING,
            root,
            steps: introSteps(),
          });
      },
    },
  );
  const result = await open.result;
  closeTeaching();
  if (atStart) setSettingFlag(settings, 'openModuleDialogAtStart', atStart.getValue());
  storeMultiValue(settings, 'favourite-modules', favouritesToStore(favourites));
  options.saveSettings?.();
  if (result !== 'OK') return null;
  return new Set(list.getSelection());
}

/** One module, or none. */
export async function selectOneModule(
  store: ModuleSelectionStore,
  options: ModuleSelectionOptions,
  current?: string,
): Promise<string | null> {
  const chosen = await selectModulesDialog(store, current ? [current] : [], 'one', options);
  return chosen ? ([...chosen][0] ?? null) : null;
}

const DISCLAIMER = (): string =>
  tr.translate(
    'catalog-disclaimer-detail',
    'Geometry and dimensions come from manufacturer catalogues, technical documentation and, where possible, measurements of real track. For older products the sources are often incomplete or contradict each other, and sleeper heights are rarely published at all - those are estimated from the scale. The data is provided on a best-effort basis and may differ from the actual product. If you have a piece of track in front of you and measure it, we would be glad to hear from you: a correction improves the data for everyone.',
  );
