// What the plan exports read of the window and where they save: shared by the export commands
// and the dialog registry, which reaches the SVG and version-4 exports for commands made earlier.

import type { PlacedElement } from '../document/element';
import type { SettingsRegistry } from '../foundation/settings';
import type { DocumentAddress } from '../storage/document-handle';

/** What an export reads of the plan and where it saves. */
export interface ExportSource {
  elements(): readonly PlacedElement[];
  /** The plan's extent in plan millimetres (x and y). */
  bounds(): { lower: { x: number; y: number }; higher: { x: number; y: number } };
  planName(): string;
  saveFileWithDialog(extension: string, suggestion: string, bytes: Uint8Array): Promise<DocumentAddress | null>;
  log?: Pick<Console, 'error'>;
}

/** What the SVG export reads of the window. */
export interface SvgExportSource extends ExportSource {
  layerVisible(layer: string | null): boolean;
  settings: SettingsRegistry;
  saveSettings?(): Promise<unknown>;
}

/** What the version-4 export reads of the window. */
export interface Version4ExportSource extends Pick<ExportSource, 'planName' | 'saveFileWithDialog' | 'log'> {
  /** The plan in the version-4 form and the characters that form could not hold. */
  exportVersion4(): { bytes: Uint8Array; unencodable: string[] };
}
