// The editor of a triangle mesh, offered in developer mode only: a panel
// that turns the mesh into plain geometry of one material or gives every
// vertex its own material record, processes the mesh (when the program has
// a processing dialog), and previews the mesh's first material on a sphere.
// Conversions are recorded at once; leaving records nothing further.

import type { PlacedElement } from '../document/element';
import { inChangeGroup, renumberElements, type Model } from '../document/model';
import { EditMode, type EditorHost, type ViewKind } from '../editor/edit-mode';
import { TriangleMesh } from '../elements/triangle-mesh';
import { defaultMaterial, type Material } from '../mesh/material';
import type { TriMesh } from '../mesh/trimesh';
import { meshToRenderMesh } from '../scene/conversions';
import { RenderGroup } from '../scene/scene-object';
import { buildSphere } from '../structures/solids';
import { PreviewView } from '../toolkit/preview-view';
import { lazyTranslationFunction } from '../toolkit/widget';
import { isPageElement, ModePanel } from './mode-panel';

export const MESH_MODE_ID = 'mesh-editor';
const tr = lazyTranslationFunction('app', '');

/** Runs the mesh processing dialog on a mesh; answers the resulting meshes, or null when cancelled. */
export type MeshProcessor = (mesh: TriMesh, title: string) => Promise<readonly TriMesh[] | null>;

export interface MeshModeOptions {
  processMesh?: MeshProcessor | null;
}

/** The mesh's first material: that of its first vertex (the default one of an empty mesh). */
export function firstMaterial(mesh: TriMesh): Material {
  const table = mesh.materials.materials;
  const index = mesh.vertices?.length ? mesh.vertices[0].material : 0;
  return table[index] ?? table[0] ?? defaultMaterial();
}

/** Plain geometry: positions only, one material (that of the first vertex). Answers a new mesh. */
export function meshAsGeometry(mesh: TriMesh): TriMesh {
  return mesh.clone().toSingleMaterial();
}

/** Every vertex its own record with the mesh's single material. Answers a new mesh. */
export function meshAsMaterialRecords(mesh: TriMesh): TriMesh {
  return mesh.clone().toVertexRecords();
}

/** Gives the element another mesh and records it as one modify (meshes are replaced, never changed in place). */
export function replaceMesh(model: Model, element: TriangleMesh, mesh: TriMesh): void {
  element.mesh = mesh;
  element.markDirty();
  model.modifyElement(element.id, element);
}

/**
 * The meshes a processing gave, in one change group: the first replaces the
 * element's mesh, every further one becomes a new triangle mesh beside it
 * with the same solid flag and copies of its pose and extra transform.
 * Answers the new elements as the model holds them.
 */
export function applyProcessedMeshes(model: Model, element: TriangleMesh, meshes: readonly TriMesh[]): PlacedElement[] {
  if (!meshes.length) return [];
  return inChangeGroup(model, () => {
    replaceMesh(model, element, meshes[0]);
    const extra = meshes.slice(1).map((m) => {
      const e = new TriangleMesh();
      e.context = element.context;
      e.mesh = m;
      e.solid = element.solid;
      e.pose = element.pose.clone();
      e.frame = element.frame;
      e.extraTransform = element.extraTransform ? element.extraTransform.clone() : null;
      e.layer = element.layer;
      return e;
    });
    if (!extra.length) return [];
    renumberElements(model, extra);
    model.addElements(extra);
    return extra.map((e) => model.findElement(e.id)).filter((e): e is PlacedElement => !!e);
  });
}

export class MeshMode extends EditMode {
  element: TriangleMesh | null = null;
  private panel: MeshPanel | null = null;

  constructor(
    private readonly target: TriangleMesh,
    private readonly options: MeshModeOptions = {},
  ) {
    super();
    this.modeId = MESH_MODE_ID;
  }

  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-mesh-editor', 'Edit mesh');
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const stored = host.model.findElement(this.target.id);
    if (!(stored instanceof TriangleMesh)) {
      this.finished = true;
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.element = stored;
    this.buildOptionsPanel();
  }

  get canProcess(): boolean {
    return !!this.options.processMesh;
  }

  private live(): TriangleMesh | null {
    const e = this.element;
    const host = this.host;
    if (!e || !host) return null;
    const now = host.model.findElement(e.id);
    this.element = now instanceof TriangleMesh ? now : null;
    return this.element;
  }

  private converted(mesh: (m: TriMesh) => TriMesh): void {
    const e = this.live();
    if (!e || !this.host) return;
    replaceMesh(this.host.model, e, mesh(e.mesh));
    this.host.refreshScene(true);
    this.host.requestRedraw();
    this.panel?.refresh();
  }

  convertToGeometry(): void {
    this.converted(meshAsGeometry);
  }

  convertToMaterial(): void {
    this.converted(meshAsMaterialRecords);
  }

  /** Runs the processing dialog; its meshes replace the element's and are added beside it. */
  async processMesh(): Promise<void> {
    const e = this.live();
    const run = this.options.processMesh;
    if (!e || !run) return;
    const meshes = await run(e.mesh, tr('mesh-editor-mode/process-mesh-title', 'Process mesh'));
    const host = this.host;
    if (!meshes?.length || !host || host.model.findElement(e.id) !== e) return;
    applyProcessedMeshes(host.model, e, meshes);
    host.refreshScene(true);
    host.requestRedraw();
    this.panel?.refresh();
  }

  override buildOptionsPanel(): void {
    this.panel?.remove();
    this.panel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    if (target && this.element) this.panel = new MeshPanel(this, target);
  }

  override leave(): void {
    this.panel?.remove();
    this.panel = null;
  }
}

class MeshPanel {
  private readonly ui: ModePanel;
  private readonly preview: PreviewView | null = null;
  private readonly geometry: HTMLButtonElement;
  private readonly material: HTMLButtonElement;

  constructor(
    private readonly mode: MeshMode,
    host: HTMLElement,
  ) {
    const ui = (this.ui = new ModePanel(host, 'mesh-panel', tr('mesh-editor-mode/title', 'Mesh Editor')));
    const heading = host.ownerDocument.createElement('h3');
    heading.className = 'editing-caption';
    heading.textContent = tr('mesh-editor-mode/title', 'Mesh Editor');
    ui.root.appendChild(heading);
    this.geometry = ui.button(tr('material-editor/convert-to-geometry', 'Convert to geometry'), () => mode.convertToGeometry());
    this.material = ui.button(tr('material-editor/convert-to-material', 'Convert to material'), () => mode.convertToMaterial());
    const process = ui.button(tr('mesh-editor-mode/process-mesh', 'Process mesh…'), () => void mode.processMesh());
    process.disabled = !mode.canProcess;
    const group = host.ownerDocument.createElement('fieldset');
    group.className = 'editing-triple mesh-material-preview';
    const legend = host.ownerDocument.createElement('legend');
    legend.className = 'editing-caption';
    legend.textContent = tr('material-editor/material-preview', 'Material Preview');
    group.appendChild(legend);
    ui.root.appendChild(group);
    try {
      const view = new PreviewView();
      const box = view.getElement();
      box.style.width = '160px';
      box.style.height = '120px';
      group.appendChild(box);
      this.preview = view;
    } catch (e) {
      console.error('The material preview could not be shown', e);
    }
    this.refresh();
  }

  refresh(): void {
    const e = this.mode.element;
    if (!e) return;
    this.geometry.disabled = e.mesh.isSingleMaterial();
    this.material.disabled = !e.mesh.isSingleMaterial();
    if (this.preview) {
      const sphere = buildSphere(20, 24, firstMaterial(e.mesh));
      this.preview.set(new RenderGroup([meshToRenderMesh(sphere)]));
    }
  }

  remove(): void {
    this.ui.remove();
  }
}

/** The mesh editor for a triangle mesh, only in developer mode. */
export function meshModeFor(element: unknown, developer: () => boolean, options: MeshModeOptions = {}): MeshMode | null {
  return element instanceof TriangleMesh && developer() ? new MeshMode(element, options) : null;
}
