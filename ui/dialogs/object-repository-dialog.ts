// Insert › Object repository…: a shipped object (station, tree, bridge…) chosen from its
// repository, previewed, and scaled from the scale it was modelled for to the plan's.

import { buildElement } from '../foundation/dom';
import type { PlacedElement } from '../document/element';
import type { FetchFunction } from '../document/plan-document';
import type { DocumentContext } from '../document/element';
import { matrix4Identity, matrix4Scaling } from '../geometry/matrix';
import type { RendererTextureStore } from '../scene/renderer';
import { SceneDisplayObject } from '../scene/scene-display';
import { SceneObject } from '../scene/scene-object';
import { FieldLabel, Label } from '../toolkit/buttons';
import { showDialog } from '../toolkit/dialogs';
import { SingleSelect } from '../toolkit/inputs';
import { ListWidget } from '../toolkit/lists';
import { numberInput, type NumberInput } from '../toolkit/number-input';
import { PreviewView } from '../toolkit/preview-view';
import { showWarningToast } from '../toolkit/toast';
import {
  addClass,
  FieldSet,
  lazyTranslationFunction,
  Panel,
  setFixedHeight,
  setFixedWidth,
} from '../toolkit/widget';
import { helpIcon } from './library-dialogs';
import {
  loadRepository,
  OBJECT_REPOSITORY_ASSETS,
  repositoryAsset,
  repositoryScaleFactor,
  RepositorySession,
  type RepositoryContents,
} from './object-repository-model';

const tr = lazyTranslationFunction('app', 'object-repository-dialog');

/** The window's textures as the preview reads them. */
export interface RepositoryTextures {
  renderer: RendererTextureStore | null;
  /** Asks for a texture; `settled` runs once it has loaded or failed. */
  request?(id: string, settled: () => void): void;
}

export interface ObjectRepositoryOptions {
  /** What the dialog remembers between openings (by default one per page, that is per window). */
  session?: RepositorySession;
  fetch?: FetchFunction;
  log?: Pick<Console, 'error'>;
}

const windowSession = new RepositorySession();

function labelled(text: string, input: NumberInput): HTMLElement {
  const row = buildElement('div', {
    class: 'left-content-right center no-height half-space-bottom',
  });
  const caption = addClass(new FieldLabel(text), 'content', 'space-right');
  row.append(caption.getElement(), input.getElement());
  return row;
}

/** The object as it goes into the plan: a copy, scaled by the factor where the object can be. */
export function scaledRepositoryObject(
  object: PlacedElement,
  factor: number,
  warn: (text: string) => void = (t) => void showWarningToast(t),
): PlacedElement {
  if (factor === 1 || !(factor > 0)) return object.clone();
  try {
    return object.getScaled(matrix4Scaling(factor));
  } catch {
    // Some shipped scenery cannot be resized: it goes in at its own size, and the user is told.
    warn(tr('not-scaled', 'This object cannot be scaled; it is inserted at its own size.'));
    return object.clone();
  }
}

/**
 * Shows the repositories; answers a copy of the chosen object scaled by the factor on OK, null
 * otherwise. `planScale` is the plan's scale denominator (87 for 1:87).
 */
export async function openObjectRepositoryDialog(
  textures: RepositoryTextures | null,
  context: DocumentContext | null,
  planScale: number,
  options: ObjectRepositoryOptions = {},
): Promise<PlacedElement | null> {
  const session = options.session ?? windowSession;
  const log = options.log ?? console;

  const repositories = new SingleSelect(
    OBJECT_REPOSITORY_ASSETS.map(([name]) => ({ id: name, text: name })),
  );
  repositories.getElement().classList.add('object-repository-select');
  const list = new ListWidget<PlacedElement>((o) => {
    const s = buildElement('span', { class: 'no-select' });
    s.textContent = o.id;
    return s;
  });
  list.getElement().classList.add('object-repository-list');
  list.getElement().style.flex = '1 1 auto';
  list.getElement().style.height = '240px';
  const unavailable = addClass(
    new Label(tr('repository-unavailable', 'This object repository is not available.')),
    'warning',
    'object-repository-unavailable',
  );
  unavailable.hide();

  const from = numberInput().setDecimals(1).setMin(0.1).setStep(1);
  from.setNullable(true);
  const to = numberInput().setDecimals(1).setMin(0.1).setStep(1);
  to.setNullable(true);
  to.setValue(planScale > 0 ? planScale : undefined);
  const factor = numberInput().setDecimals(4).setMin(0.0001).setStep(0.01);
  factor.setValue(1);
  for (const [input, name] of [
    [from, 'from'],
    [to, 'to'],
    [factor, 'factor'],
  ] as const)
    input.getElement().setAttribute('data-field', name);
  const updateFactor = () => factor.setValue(repositoryScaleFactor(from.getValue(), to.getValue()));
  from.onChange(updateFactor);
  to.onChange(updateFactor);

  const preview = new PreviewView();
  preview.setTextureStore(textures?.renderer ?? null);
  const previewHolder = new Panel(2, [preview]);
  setFixedWidth(previewHolder, 300);
  setFixedHeight(previewHolder, 300);

  let current: RepositoryContents | null = null;
  let shownName = '';
  let loads = 0;

  const showObject = (object: PlacedElement | undefined): void => {
    const scale = object && current ? current.scales.get(object.id) : undefined;
    from.setValue(scale);
    updateFactor();
    if (!object) {
      preview.set();
      return;
    }
    try {
      const built = object.buildSceneObject(matrix4Identity());
      // Elements answer the scene's display object, which holds the render group to show.
      const shown =
        built instanceof SceneDisplayObject
          ? built.group
          : built instanceof SceneObject
            ? built
            : null;
      preview.set(...(shown ? [shown] : []));
    } catch (e) {
      log.error('object preview failed', e);
      preview.set();
    }
    for (const id of object.usedTextures()) textures?.request?.(id, () => preview.draw());
  };
  list.onSelectionChange((chosen) => showObject(chosen[0]));

  const showContents = (contents: RepositoryContents | null): void => {
    current = contents;
    if (contents) unavailable.hide();
    else unavailable.show();
    list.setData(contents?.objects ?? []);
    if (contents && contents.objects.length > 0) list.select(0);
    else showObject(undefined);
  };

  const choose = async (name: string): Promise<void> => {
    shownName = name;
    session.last = name;
    const kept = session.loaded.get(name);
    if (kept) {
      showContents(kept);
      return;
    }
    const load = ++loads;
    let contents: RepositoryContents | null = null;
    try {
      const path = repositoryAsset(name);
      if (!path) throw new Error('unknown object repository ' + name);
      contents = await loadRepository(path, context, options.fetch);
      session.loaded.set(name, contents);
    } catch (e) {
      log.error('object repository not loaded', e);
    }
    // A later choice overtook this read: its list stays.
    if (load !== loads || shownName !== name) return;
    showContents(contents);
  };
  repositories.onChange((name) => {
    if (name) void choose(name);
  });

  const lists = new FieldSet(tr('repository-selector', 'Repository Selector'), undefined, [
    repositories,
    unavailable,
    list,
  ]);
  const scales = new FieldSet(tr('scale-factor', 'Scale factor'), undefined, []);
  scales
    .getElement()
    .append(
      labelled(tr('from-scale', 'From scale'), from),
      labelled(tr('to-scale', 'To scale'), to),
      labelled(tr('factor', 'Factor'), factor),
    );
  const left = addClass(new Panel(2, [lists, scales]), 'content');
  const root = addClass(new Panel(1, [left, previewHolder]), 'object-repository-dialog');
  root.getElement().style.height = 'calc(70vh - 120px)';

  const first = repositoryAsset(session.last) ? session.last : 'stations';
  repositories.setValue(first, true);
  void choose(first);

  const result = await showDialog(tr('title', 'Object repository'), root, ['CLOSE', 'OK'], {
    headerIcons: [helpIcon('advanced-tools')],
  });
  const chosen = list.chosen;
  if (result !== 'OK' || !chosen) return null;
  return scaledRepositoryObject(chosen, factor.getValue() ?? 1);
}
