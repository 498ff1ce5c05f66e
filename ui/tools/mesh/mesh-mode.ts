// The editor of a triangle mesh, offered in developer mode only: a panel
// that turns the mesh into plain geometry of one material or gives every
// vertex its own material record, processes the mesh (when the program has
// a processing dialog), and previews the mesh's first material on a sphere.
// Conversions are recorded at once; leaving records nothing further. Its
// diagnostics work on a copy of the mesh: a press picks the triangle under
// the pointer, the kernel's analysis and repairs run step by step, and the
// copy goes to the element only when applied.

import type { MeshProcessor } from '../services';
import type { PlacedElement } from '../../document/element';
import type { LinkPoint } from '../../document/links';
import { inChangeGroup, renumberElements, type Model } from '../../document/model';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import { Color } from '../../geometry/color';
import { matrix4TransformPoint, matrix4TransformVector, type Matrix4 } from '../../geometry/matrix';
import { Ray3 } from '../../geometry/ray';
import { Vec3, vec3Normalize, type Vec3Like } from '../../geometry/vec3';
import { RenderMesh, setVertexColor } from '../../scene/render-mesh';
import { TriangleMesh } from '../../elements/triangle-mesh';
import { defaultMaterial, type Material } from '../../mesh/material';
import type { TriMesh } from '../../mesh/trimesh';
import { meshToRenderMesh } from '../../scene/conversions';
import { RenderGroup } from '../../scene/scene-object';
import { buildSphere } from '../../structures/solids';
import { PreviewView } from '../../toolkit/preview-view';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { MeshDiagnostics, QUANTIZE_GRID, NO_MESH, type DiagnosticResult } from '../../editing/mesh-diagnostics';
import { isPageElement, ModePanel, type NumberField } from '../../editing/mode-panel';

export const MESH_MODE_ID = 'mesh-editor';
const tr = lazyTranslationFunction('app', '');

/** Runs the mesh processing dialog on a mesh; answers the resulting meshes, or null when cancelled. */
export type { MeshProcessor };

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
  /** The working copy of the diagnostics and the last step's answer. */
  readonly diagnostics = new MeshDiagnostics();
  lastResult: DiagnosticResult = { status: '', lines: [] };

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
    this.diagnostics.load(stored.mesh);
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

  // ---------------------------------------------------------------- diagnostics

  /** Runs one diagnostic step, shows its answer and draws the picked triangle again. */
  diagnose(step: (d: MeshDiagnostics) => DiagnosticResult): DiagnosticResult {
    const r = step(this.diagnostics);
    this.lastResult = r;
    for (const line of r.lines) console.log(line);
    this.drawDiagnostics();
    this.panel?.showResult(r);
    return r;
  }

  /** The working copy goes into the element, as one modify. */
  applyToElement(): DiagnosticResult {
    return this.diagnose((d) => {
      const e = this.live();
      const mesh = d.result();
      if (!e || !mesh || !this.host) return { status: NO_MESH, lines: [] };
      replaceMesh(this.host.model, e, mesh);
      d.load(mesh);
      this.host.refreshScene(true);
      this.host.requestRedraw();
      this.panel?.refresh();
      return { status: 'Applied changes to element', lines: [] };
    });
  }

  reloadFromElement(): DiagnosticResult {
    return this.diagnose((d) => {
      const e = this.live();
      d.load(e?.mesh ?? null);
      return { status: d.mesh ? 'Reloaded the mesh from the element' : NO_MESH, lines: [] };
    });
  }

  /** From the element's mesh coordinates to the plan. */
  private meshToPlan(): Matrix4 | null {
    return this.live()?.meshToPlan() ?? null;
  }

  /** A press picks the triangle of the working copy under the pointer; a press beside the mesh goes to the editor. */
  override pointerDown(_plan: Vec3 | null, _snap: LinkPoint | null, rays: readonly Ray3[], button: number, _screen: readonly ScreenPoint[], _touch: boolean, _double: boolean, _modifiers: Modifiers): boolean {
    const ray = rays[0];
    const m = this.meshToPlan();
    if (button !== 0 || !ray || !m || !this.diagnostics.mesh) return false;
    const inverse = m.inverse();
    const local = new Ray3(matrix4TransformPoint(inverse, ray.origin), vec3Normalize(matrix4TransformVector(inverse, ray.dir)));
    this.diagnose((d) => d.pick(local));
    return this.diagnostics.selected !== null;
  }

  /** The picked triangle with its normals, the nearest corner and edge, and the T-junctions found, on the hint layer. */
  private drawDiagnostics(): void {
    const host = this.host;
    const m = this.meshToPlan();
    if (!host || !m) return;
    host.hints.clear();
    const lines = new RenderMesh(1);
    const line = (a: Vec3Like, b: Vec3Like, colour: Color) => {
      const i = lines.addVertex(matrix4TransformPoint(m, a));
      const j = lines.addVertex(matrix4TransformPoint(m, b));
      setVertexColor(lines, i, colour);
      setVertexColor(lines, j, colour);
      lines.addLine(i, j);
    };
    const d = this.diagnostics;
    const t = d.selected;
    const size = Math.max(1, (d.mesh?.meanLongestEdge() ?? 1) * 0.25);
    if (d.mesh && t !== null && !d.mesh.isDeleted(t)) {
      const corners = d.corners(t);
      const yellow = new Color(1, 0.85, 0, 1);
      for (let k = 0; k < 3; k++) line(corners[k]!, corners[(k + 1) % 3]!, yellow);
      const n = d.mesh.triangleNormalOf(t);
      const centre = new Vec3((corners[0].x + corners[1].x + corners[2].x) / 3, (corners[0].y + corners[1].y + corners[2].y) / 3, (corners[0].z + corners[1].z + corners[2].z) / 3);
      if (n) line(centre, centre.addScaled(n, size), new Color(0, 0.6, 1, 1));
      const tri = d.mesh.triangles[t]!;
      for (const v of [tri.a, tri.b, tri.c]) {
        const vn = d.mesh.recordOf(v)?.normal;
        if (vn) line(d.mesh.vertexPositionOf(v), d.mesh.vertexPositionOf(v).addScaled(vn, size), new Color(0, 0.8, 0.3, 1));
      }
      const near = d.nearest();
      if (near) {
        const red = new Color(1, 0, 0, 1);
        line(d.mesh.welded[near.edge[0]].position, d.mesh.welded[near.edge[1]].position, red);
        const p = d.mesh.welded[near.vertex].position;
        const s = size / 4;
        line(new Vec3(p.x - s, p.y, p.z), new Vec3(p.x + s, p.y, p.z), red);
        line(new Vec3(p.x, p.y - s, p.z), new Vec3(p.x, p.y + s, p.z), red);
        line(new Vec3(p.x, p.y, p.z - s), new Vec3(p.x, p.y, p.z + s), red);
      }
    }
    const magenta = new Color(1, 0, 1, 1);
    for (const p of d.tJunctions) {
      const s = size / 4;
      line(new Vec3(p.x - s, p.y - s, p.z), new Vec3(p.x + s, p.y + s, p.z), magenta);
      line(new Vec3(p.x - s, p.y + s, p.z), new Vec3(p.x + s, p.y - s, p.z), magenta);
    }
    if (lines.vertexCount > 0) host.hints.add(new RenderGroup([lines]));
    host.hints.update();
    host.requestRedraw();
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
    this.host?.hints.clear();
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
    this.buildDiagnostics(ui, host.ownerDocument);
    this.refresh();
  }

  private status: HTMLElement | null = null;
  private listing: HTMLElement | null = null;
  private grid: NumberField | null = null;

  /** The developer's diagnostics of the working copy. */
  private buildDiagnostics(ui: ModePanel, doc: Document): void {
    const mode = this.mode;
    const group = doc.createElement('fieldset');
    group.className = 'editing-triple mesh-diagnostics';
    const legend = doc.createElement('legend');
    legend.className = 'editing-caption';
    legend.textContent = tr('mesh-editor-mode/debug/title', 'Debug (devel)');
    group.appendChild(legend);
    ui.root.appendChild(group);
    const add = (key: string, text: string, run: () => void) => {
      const b = ui.button(text, run);
      b.dataset.step = key;
      group.appendChild(b);
    };
    const step = (f: (d: MeshDiagnostics) => DiagnosticResult) => () => void mode.diagnose(f);
    add('analyze', tr('mesh-editor-mode/debug/analyze', 'Analyze'), step((d) => d.analyze()));
    add('remove-degenerate', tr('mesh-editor-mode/debug/remove-degenerate', 'Remove degenerate'), step((d) => d.removeDegenerate()));
    add('fix-non-manifold', tr('mesh-editor-mode/debug/fix-non-manifold', 'Fix non-manifold'), step((d) => d.fixNonManifold()));
    add('find-t-junctions', tr('mesh-editor-mode/debug/find-t-junctions', 'Find T-junctions'), step((d) => d.findTJunctions()));
    add('edge-collapse-step', tr('mesh-editor-mode/debug/edge-collapse-step', 'Edge collapse step'), step((d) => d.edgeCollapseStep()));
    this.grid = ui.number(tr('mesh-editor-mode/debug/quantize-grid', 'quantize grid'), () => {}, { min: 0, step: 0.0001, parent: group });
    this.grid.set(QUANTIZE_GRID, 6);
    add('quantize', tr('mesh-editor-mode/debug/quantize', 'Quantize'), step((d) => d.quantize(this.grid?.value() ?? QUANTIZE_GRID)));
    add('split-triangle', tr('mesh-editor-mode/debug/split-triangle', 'Split triangle'), step((d) => d.splitTriangle()));
    add('remove-nearest-pos', tr('mesh-editor-mode/debug/remove-nearest-pos', 'Remove nearest pos'), step((d) => d.removeNearestPosition()));
    add('collapse-nearest-edge', tr('mesh-editor-mode/debug/collapse-nearest-edge', 'Collapse nearest edge'), step((d) => d.collapseNearestEdge()));
    add('log-triangle', tr('mesh-editor-mode/debug/log-triangle', 'Log triangle as code'), step((d) => d.triangleAsCode()));
    add('apply', tr('mesh-editor-mode/debug/apply', 'Apply to element'), () => void mode.applyToElement());
    add('reload', tr('mesh-editor-mode/debug/reload', 'Reload from element'), () => void mode.reloadFromElement());
    this.status = doc.createElement('p');
    this.status.className = 'mesh-diagnostics-status';
    this.status.setAttribute('role', 'status');
    this.listing = doc.createElement('pre');
    this.listing.className = 'mesh-diagnostics-listing';
    group.append(this.status, this.listing);
  }

  showResult(r: DiagnosticResult): void {
    if (this.status) this.status.textContent = r.status;
    if (this.listing) this.listing.textContent = r.lines.join('\n');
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
