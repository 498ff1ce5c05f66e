// The material selector dialog: presets, colour, texture with tiling,
// metalness, roughness, emission and special shader programs (the settings
// sections are in material-sections.ts), beside a preview of the material.

import { matrix4Translation } from '../geometry/matrix';
import { Box3 } from '../geometry/box';
import { Pose } from '../geometry/pose';
import { meshToRenderGroup } from '../scene/conversions';
import type { SceneObject } from '../scene/scene-object';
import { buildBox, buildCone, buildSphere } from '../structures/solids';
import { Translator } from '../foundation/i18n';
import { Color } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import { isAnimatedMaterial, libraryMaterial, Material, MATERIAL_LIBRARY, materialFromJson, materialToJson } from '../mesh/material';
import { Label } from './buttons';
import { openDialog } from './dialogs';
import { SingleSelect } from './inputs';
import { setMaterialSelectorOpener, type TexturePictureSource } from './material-button';
import { advancedSection, appearanceSection, catalogueLine, surfaceSection, type MaterialEdit, type MaterialSection } from './material-sections';
import { PreviewView } from './preview-view';
import { loadPresets, MemoryPresetStore, PresetBar, rememberLast, storeLast, type PresetStoreLike } from './preset-bar';
import type { TextureStoreLike } from './texture-widgets';
import { addClass, Panel } from './widget';

const tr = new Translator('standard-dialogs', 'material-selector-dialog');
const names = new Translator('app', '');

let materialPresets: PresetStoreLike = new MemoryPresetStore();

/** The store of the "materials" presets; the application installs the user-file one. */
export function setMaterialPresetStore(store: PresetStoreLike): void {
  materialPresets = store;
}

export function materialPresetStore(): PresetStoreLike {
  return materialPresets;
}

async function lastMaterial(): Promise<Material | undefined> {
  const all = await materialPresets.list().catch(() => []);
  const last = (all as { id: string; value: unknown }[]).find((p) => p.id === '@last');
  const getLast = (materialPresets as { getLast?: () => Promise<unknown> }).getLast;
  const value = last?.value ?? (getLast ? await getLast.call(materialPresets) : undefined);
  if (value === undefined) return undefined;
  try {
    return materialFromJson(value);
  } catch {
    return undefined;
  }
}

const STANDARD_EYE = new Vec3(384, -960, 240);
const STANDARD_TARGET = new Vec3(0, 0, -60);

/** The caller's objects shown with a candidate material (the element preview). */
export type MaterialPreviewFunction = (material: Material) => SceneObject[];

/** Where the element camera stands and what it looks at: the objects' centre from r = max(10, 1.5 x radius), 0.707 r up and out. */
export function elementPreviewView(objects: readonly SceneObject[]): { eye: Vec3; target: Vec3 } {
  const box = new Box3();
  for (const o of objects) box.addBox(o.bounds());
  if (box.isEmpty) return { eye: new Vec3(0, -100, 100), target: new Vec3() };
  const c = new Vec3((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2, (box.lower.z + box.higher.z) / 2);
  const radius = Math.hypot(box.higher.x - c.x, box.higher.y - c.y, box.higher.z - c.z);
  const r = Math.max(10, 1.5 * radius);
  return { eye: new Vec3(c.x, c.y - 0.707 * r, c.z + 0.707 * r), target: c };
}

/** The element camera orbits the objects' centre at r = max(10, 1.5 x radius), 0.707 r up and out. */
export function elementPreviewCamera(objects: readonly SceneObject[]): Pose {
  const { eye, target } = elementPreviewView(objects);
  return new Pose(eye, new Vec3(eye.x - target.x, eye.y - target.y, eye.z - target.z), new Vec3(0, 0, 1));
}

/** A sphere, a cube and a cone of the material over a white plate. */
export function standardPreview(m: Material): SceneObject[] {
  const plate = new Material(new Color(1, 1, 1), undefined, 0, 0.8);
  return [
    meshToRenderGroup(buildBox(750, 750, 6, plate), matrix4Translation(-375, -375, -126)),
    meshToRenderGroup(buildSphere(120, 32, m)),
    meshToRenderGroup(buildBox(90, 90, 90, m), matrix4Translation(225, 0, -75)),
    meshToRenderGroup(buildCone(60, 135, 0, 16, m), matrix4Translation(-240, 0, -120)),
  ];
}

/** Answers the chosen material, or undefined when the dialog was closed otherwise. */
export async function showMaterialSelector(
  material: Material | undefined | null,
  store?: TextureStoreLike & TexturePictureSource,
  preview?: MaterialPreviewFunction | unknown,
): Promise<Material | undefined> {
  const changed: (() => void)[] = [];
  const edit: MaterialEdit = {
    material: material ? material.clone() : ((await lastMaterial()) ?? libraryMaterial('iron') ?? new Material()),
    edited: () => {
      for (const f of changed) f();
    },
  };
  const content = new Panel(1);
  addClass(content, 'gap-8', 'material-selector');
  const settings = new Panel(2);
  addClass(settings, 'settings', 'no-height');
  const bar = materialPresetBar(edit, () => refreshAll());
  settings.addElement(bar);
  settings.addElement(new Label(tr.translate('preset-hint', 'Select a preset, adjust settings, then save.')));
  const catalogue = catalogueLine(edit);
  settings.addElement(catalogue.widget);
  const appearance = appearanceSection(edit, store);
  const surface = surfaceSection(edit);
  const advanced = advancedSection(edit);
  settings.addElements([appearance.widget, surface.widget, advanced.widget]);
  const previewPart = previewColumn(edit, store, preview);
  content.addElements([settings, previewPart.widget]);

  const refreshAll = (): void => {
    appearance.draw();
    surface.draw();
    advanced.draw();
    catalogue.draw();
    previewPart.draw();
  };
  changed.push(previewPart.draw, () => bar.valuesChanged());
  refreshAll();
  await loadPresets(bar, edit.material);
  const stopAnimation = animateSpecialPrograms(previewPart.view, edit);

  let answer: Material | undefined;
  const d = openDialog(tr.translate('title', 'Material Selector'), content, ['CLOSE', 'OK'], {
    headerIcons: [
      {
        icon: 'M50 8 A42 42 0 1 1 49.9 8 Z M36 38 C36 22 64 22 64 38 C64 50 50 50 50 62 M50 74 L50 76',
        tooltip: tr.translate('help', 'Help'),
        action: () => window.dispatchEvent(new CustomEvent('kolmo-help', { detail: 'material-selector-dialog' })),
      },
    ],
    onClose: (r) => {
      stopAnimation();
      previewPart.view.destroy();
      answer = r === 'OK' ? edit.material.clone() : undefined;
    },
  });
  await d.result;
  if (answer) await storeLast(bar).catch((e: unknown) => console.error('[material selector] storing the last material failed', e));
  return answer;
}

/** The preset bar over the "materials" presets, with a built-in preset per catalogue material. */
function materialPresetBar(edit: MaterialEdit, refreshAll: () => void): PresetBar<Material> {
  return rememberLast(
    new PresetBar<Material>(materialPresets, {
      toValue: (x) => materialToJson(x),
      fromValue: (v) => materialFromJson(v),
      builtIns: MATERIAL_LIBRARY.map((e) => ({
        id: `built-in-${e.id}`,
        name: names.translate(`material.${e.id}`, e.label),
        // a preset follows its catalogue material
        value: libraryMaterial(e.id) ?? (e.material as Material),
      })),
      read: () => edit.material,
      write: (v) => {
        edit.material = v.clone();
        refreshAll();
      },
    }),
  );
}

/**
 * The preview: the material on the standard solids, or on the caller's objects with
 * a switch between the element and the standard preview.
 */
function previewColumn(
  edit: MaterialEdit,
  store: TextureStoreLike | undefined,
  preview: MaterialPreviewFunction | unknown,
): MaterialSection<Panel> & { view: PreviewView } {
  const view = new PreviewView();
  const viewEl = view.getElement();
  viewEl.setAttribute('role', 'img');
  viewEl.setAttribute('aria-label', tr.translate('preview', 'Preview'));
  viewEl.style.cssText = 'width: 320px; height: 280px; min-width: 320px; min-height: 280px; position: relative;';
  const rendererStore = store as unknown as { cpuTexture?: unknown } | undefined;
  if (rendererStore && typeof rendererStore.cpuTexture === 'function')
    view.setTextureStore(rendererStore as unknown as Parameters<PreviewView['setTextureStore']>[0]);
  const elementPreview = typeof preview === 'function' ? (preview as MaterialPreviewFunction) : undefined;
  let mode: 'element' | 'standard' = elementPreview ? 'element' : 'standard';
  const column = new Panel(2);
  addClass(column, 'preview', 'no-height');
  if (elementPreview) {
    const which = new SingleSelect([
      { id: 'element', text: tr.translate('element-preview', 'Element preview') },
      { id: 'standard', text: tr.translate('standard-preview', 'Standard preview') },
    ]).setValue('element', true);
    which.ariaLabel = tr.translate('preview', 'Preview');
    which.onChange((id) => {
      mode = id === 'standard' ? 'standard' : 'element';
      drawPreview();
    });
    column.addElement(which);
  }
  column.addElement(view);
  column.addElement(new Label(tr.translate('preview-hint', 'Drag to rotate, scroll to zoom.')));
  // the camera is placed when a preview is first shown; edits keep where the user turned it
  let placedFor: typeof mode | undefined;
  const drawPreview = (): void => {
    const m = edit.material;
    const keep = placedFor === mode ? { orbit: view.viewer.orbitState(), pose: view.viewer.cameraPose() } : undefined;
    let objects: SceneObject[];
    let camera: { eye: Vec3; target: Vec3 };
    if (mode === 'element' && elementPreview) {
      objects = elementPreview(m.clone());
      camera = elementPreviewView(objects);
    } else {
      objects = standardPreview(m);
      camera = { eye: STANDARD_EYE, target: STANDARD_TARGET };
    }
    view.set(...objects);
    if (keep) {
      const o = keep.orbit;
      view.viewer.setOrbit(o.pivot, o.height, o.distance, o.angle);
      view.viewer.setCamera(keep.pose);
    } else {
      view.viewer.lookFromTo(camera.eye, camera.target);
      placedFor = mode;
    }
    view.draw();
  };
  return { widget: column, view, draw: drawPreview };
}

/** Animated special programs move on every frame until the answered function is called; then no frame is left asked for. */
function animateSpecialPrograms(view: PreviewView, edit: MaterialEdit): () => void {
  let handle = 0;
  const animate = (): void => {
    handle = requestAnimationFrame(animate);
    if (isAnimatedMaterial(edit.material)) view.drawNow();
  };
  handle = requestAnimationFrame(animate);
  return () => {
    cancelAnimationFrame(handle);
    handle = 0;
  };
}

setMaterialSelectorOpener((material, store, preview) =>
  showMaterialSelector(material, store as (TextureStoreLike & TexturePictureSource) | undefined, preview),
);

