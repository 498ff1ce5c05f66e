// Page script of the print dialog's browser tests: a plan of one straight in a registry of its
// own, opened in the dialog with a recording printer and settings store; and a prepared HTML
// document in the dialog of such documents.

import { StrokeStyle } from '../../geometry/line-style';
import { Color } from '../../geometry/color';
import { Matrix2D } from '../../geometry/matrix';
import { makeVec2 } from '../../geometry/vec2';
import { VectorPath } from '../../geometry/vector-path';
import {
  declareBooleanSetting,
  declareSelectSetting,
  SettingsRegistry,
} from '../../foundation/settings';
import type { PrintableElement } from '../../exchange/print-pdf';
import { printInFrame, showPlanPrintDialog, showPrintDialog } from '../print-dialog';
import { declarePrintSettings } from '../print-page-setup';
import { setSelectValue } from '../../foundation/settings';

interface Printed {
  title: string;
  paper: { width: number; height: number };
  head: string;
  size: number;
}

const state = {
  printed: [] as Printed[],
  saved: [] as { name: string; text: string }[],
  opened: [] as string[],
  saves: 0,
  closed: false,
  registry: new SettingsRegistry(),
};

/** Opens the dialog over a straight of the given length (plan mm) and height. */
export function open(width: number, height: number): void {
  const registry = new SettingsRegistry();
  declareBooleanSetting(registry, 'printImagesJpeg', 'export', undefined, undefined, true);
  declareBooleanSetting(registry, 'printImagesDownsample', 'export', undefined, undefined, true);
  const corners = ['off', 'top-left', 'top-right', 'bottom-left', 'bottom-right'].map((id) => ({
    id,
    label: id,
  }));
  declareSelectSetting(
    registry,
    'kolmo.printInfoBox',
    corners,
    undefined,
    undefined,
    undefined,
    'bottom-right',
  );
  Object.assign(state, { printed: [], saved: [], opened: [], saves: 0, closed: false, registry });
  const element: PrintableElement = {
    layer: null,
    boundingBox: () => ({ lower: { x: 0, y: 0 }, higher: { x: width, y: height } }),
    draw2d: (c) =>
      c.drawPath(
        new VectorPath().moveTo(makeVec2(0, 0)).lineTo(makeVec2(width, height)),
        new StrokeStyle({ strokeColor: new Color(0, 0, 0, 1), lineWidth: 1 }),
        new Matrix2D(),
      ),
  };
  void showPlanPrintDialog({
    elements: () => [element],
    bounds: () => ({ lower: { x: 0, y: 0, z: 0 }, higher: { x: width, y: height, z: 0 } }),
    layerFilter: () => true,
    fileName: () => '/plans/yard.zvl',
    infoRows: (scale) => [{ label: 'Scale', value: '1:' + scale }],
    settings: registry,
    printPdf: async (pdf, title, paper) => {
      state.printed.push({
        title,
        paper,
        head: String.fromCharCode(...pdf.slice(0, 8)),
        size: pdf.length,
      });
    },
    saveFile: async (_extension, suggestion, bytes) => {
      state.saved.push({ name: suggestion, text: new TextDecoder().decode(bytes) });
    },
    openInSystemBrowser: async (html) => {
      state.opened.push(html);
    },
    saveSettings: async () => {
      state.saves++;
    },
  }).then(() => (state.closed = true));
}

export function outcome(): {
  printed: Printed[];
  saved: { name: string; text: string }[];
  opened: string[];
  saves: number;
  closed: boolean;
  stored: Record<string, unknown>;
} {
  return {
    printed: state.printed,
    saved: state.saved,
    opened: state.opened,
    saves: state.saves,
    closed: state.closed,
    stored: Object.fromEntries(state.registry.values),
  };
}

/** Opens the dialog of a prepared document on A3 landscape; `all` offers saving and the system browser as well. */
export function openHtml(all: boolean): void {
  const registry = new SettingsRegistry();
  declarePrintSettings(registry);
  setSelectValue(registry, 'printPageFormat', 'A3');
  setSelectValue(registry, 'printPageOrientation', 'landscape');
  Object.assign(state, { printed: [], saved: [], opened: [], saves: 0, closed: false, registry });
  void showPrintDialog('<h1>Inventory</h1><table><tr><td>Straight &amp; curve</td></tr></table>', 'Yard inventory', '/plans/yard.zvl', {
    settings: registry,
    printHtml: async (html) => void state.opened.push('print:' + html),
    ...(all
      ? {
          saveFile: async (_extension: string, suggestion: string, bytes: Uint8Array) => void state.saved.push({ name: suggestion, text: new TextDecoder().decode(bytes) }),
          openInSystemBrowser: async (html: string) => void state.opened.push('browser:' + html),
        }
      : {}),
    saveSettings: async () => void state.saves++,
  }).then(() => (state.closed = true));
}

/** Prints a page from a hidden frame; the page's own print records which page was printed. */
export async function printFramed(): Promise<string[]> {
  const printed: string[] = [];
  (window as unknown as { __printed: string[] }).__printed = printed;
  const html =
    '<!DOCTYPE html><html><head><title>Framed</title><script>window.print = function () { parent.__printed.push(document.title + ": " + document.body.textContent); };</script></head><body>List</body></html>';
  await printInFrame(html);
  return printed;
}
