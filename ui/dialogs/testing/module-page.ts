// The window's frame with laying track wired, plus what the module dialogs'
// tests read back: the modules of the bar's pieces.

import { trackLayingOf } from '../../tools/track-laying/track-laying';
import { mountedApp } from '../../app/testing/laying-page';
import { makeTrackPiece, RefExt } from '../../track/placed';
import { railDisplayToJson } from '../../document/rail-display';
import { railDisplayContextEntries } from '../rail-display';
import { MemoryUserFileStore } from '../../storage/user-files';
import { installClipboardRouting } from '../../app/plan-exchange';
import { declareBooleanSetting } from '../../foundation/settings';

export * from '../../app/testing/laying-page';

/** The distinct modules of the pieces the quick-pick bar shows, in bar order. */
export function barModules(): string[] {
  return [...new Set(trackLayingOf(mountedApp().kit)!.controller.list.shown.map((e) => e.module))];
}

/** The active modules of the window, sorted. */
export function activeModules(): string[] {
  return [...trackLayingOf(mountedApp().kit)!.controller.activeModules].sort();
}

const storedDefaults: Record<string, unknown>[] = [];

/** Places `count` copies of the bar's first piece in the plan. */
export function placeBarPieces(count: number): number {
  const app = mountedApp();
  const entry = trackLayingOf(app.kit)!.controller.list.shown[0]!;
  const pieces = Array.from({ length: count }, () =>
    makeTrackPiece(entry.piece.id, entry.module, app.doc.context),
  );
  app.doc.model.addElements(pieces);
  return app.placedElements().filter((e) => e instanceof RefExt).length;
}

/** Opens "Edit Rail Display…" on every placed piece; what it keeps as new-track defaults is collected. */
export function editRailDisplayOfAll(): void {
  const app = mountedApp();
  const pieces = app.placedElements().filter((e): e is RefExt => e instanceof RefExt);
  const entry = railDisplayContextEntries(pieces, {
    model: () => app.doc.model,
    storeNewTrackDefaults: async (record) => void storedDefaults.push(railDisplayToJson(record)),
  })[0]!;
  entry.action!(entry.id);
}

export function keptNewTrackDefaults(): Record<string, unknown>[] {
  return storedDefaults;
}

/** The display fields of the placed pieces. */
export function placedDisplay(): { vm: number; lineWidth: number; lineStyle: string }[] {
  return mountedApp()
    .placedElements()
    .filter((e): e is RefExt => e instanceof RefExt)
    .map((e) => ({ vm: e.vm, lineWidth: e.lineWidth, lineStyle: e.lineStyle }));
}

let library: MemoryUserFileStore | null = null;

/** Gives the window's module store a library that keeps its files in memory. */
export function useMemoryLibrary(): void {
  library = new MemoryUserFileStore();
  mountedApp().moduleStore.collection.addStore(library, true);
}

/** The files of the user's module library. */
export async function libraryFiles(): Promise<string[]> {
  return library ? library.listFiles('modules') : [];
}

/** The ids of the pieces the bar shows for a module. */
export function barPieceIds(module: string): string[] {
  return trackLayingOf(mountedApp().kit)!
    .controller.list.shown.filter((e) => e.module === module)
    .map((e) => e.piece.id);
}

/** The routes and settings of a piece the window's store knows. */
export function pieceRoutes(
  module: string,
  piece: string,
): { routes: string[]; settings: string[]; length: number; drawing: string[] } | null {
  const p = mountedApp().moduleStore.findPiece(module, piece);
  return p
    ? {
        routes: [...p.routeElements.values()].map((r) => r.a + '>' + r.b),
        settings: [...p.settings.keys()],
        length: p.pathLength(),
        drawing: p.getChildren().map((c) => c.type),
      }
    : null;
}

/** What the plan behind the dialogs holds and does. */
export function planState(): { state: string; elements: number } {
  const app = mountedApp();
  return { state: app.editor.state, elements: app.doc.model.elements.length };
}

let routed = false;
/** The page's copy, cut and paste reach the plan, as in the program. */
export function routeClipboard(): void {
  if (routed) return;
  routed = true;
  installClipboardRouting(mountedApp());
}

/** Developer mode of the window, as the settings dialog sets it. */
export function setDeveloperMode(on: boolean): void {
  const settings = mountedApp().settings;
  if (!settings.options.has('devel'))
    declareBooleanSetting(settings, 'devel', undefined, 'Development Mode', '', false);
  settings.setBooleanValue('devel', on);
}
