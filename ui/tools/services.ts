// What the tools are given when they are installed: the window's services, never the
// window itself. A drawing editor of its own (the module editor's drawing of a piece) gives
// only what its tools that edit drawn elements read.

import type { PlanDocument } from '../document/plan-document';
import type { ClipboardCodec, PasteItem } from '../editor/clipboard';
import type { DrawingColours, EditorTool } from '../editor/kit';
import type { SettingsRegistry } from '../foundation/settings';
import type { ModuleStore } from '../modules/module-store';
import type { RendererFactories } from '../scene/renderer-chooser';
import type { Platform } from '../storage/platform';
import type { Panel } from '../toolkit/widget';
import type { PlacedElement } from '../document/element';
import type { SaveExport } from '../dialogs/mesh-export-dialogs';
import type { TriMesh } from '../mesh/trimesh';

/** Runs a triangle mesh through the mesh processing dialog; the resulting meshes, or none when cancelled. */
export type MeshProcessor = (mesh: TriMesh, title: string) => Promise<readonly TriMesh[] | null>;

/** Where the window's exports are saved; null where there is no file dialog. */
export interface MeshExportTarget {
  save: SaveExport | null;
  exportGltf(elements: PlacedElement[]): void;
}

/** What the tools that edit drawn elements read; every drawing editor gives it. */
export interface DrawingToolServices {
  /** Whether drawn shapes get heights and materials (true when not given). */
  readonly heights?: boolean;
  /** The dialog that processes a triangle mesh. */
  readonly processMesh?: MeshProcessor;
  /** Where the context menu's exports of chosen solids are saved; without it the mesh entries are not offered. */
  readonly meshExport?: MeshExportTarget;
  /** The system clipboard and the settings of the window; without them the developer's path diagnostics are not offered. */
  readonly platform?: Platform;
  readonly settings?: SettingsRegistry;
}

/** What a tool of the window is given. */
export interface ToolServices extends DrawingToolServices {
  readonly platform: Platform;
  readonly settings: SettingsRegistry;
  readonly moduleStore: ModuleStore;
  readonly rendererFactories: RendererFactories;
  /** The open plan (made anew over the same model for each new or opened plan). */
  document(): PlanDocument;
  /** The colours new drawings and new track take. */
  colours(): DrawingColours;
  /** The frame's strip under the toolbar (the quick-pick bar's place); shown by whoever fills it. */
  readonly quickPickStrip: Panel;
  /** The user's display defaults of new track, as the preset store keeps them. */
  readonly newTrackDefaults: { get(): unknown; set(value: unknown): void };
  /** Told when an opened plan is read and shown in its view, before its first frame. */
  onPlanOpened(listener: () => void): void;
  /** Told when the plan's name or address changed. */
  onAddressChanged(listener: () => void): void;
  /** The plan clipboard's formats, and what a paste event brings (the module editor's drawing takes pasted elements). */
  readonly clipboard: { codec: ClipboardCodec; readPaste(data: DataTransfer | null): Promise<PasteItem[]> };
  /** The window's tools: a drawing editor of its own takes those that edit drawn elements. */
  readonly tools: readonly EditorTool<ToolServices>[];
}

/** A tool of the window. */
export type Tool = EditorTool<ToolServices>;
