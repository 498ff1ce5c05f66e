// The plan's print dialog: paper, scale (typed, or the one that fits the plan on one sheet), the
// number of sheets, the picture options and the corner of the information box; it saves the
// print as a printable HTML page or a PDF, hands the same PDF to the system's print dialog where
// the platform has one, and the HTML page to the system browser to print where it can.
// The print dialog of a prepared HTML document (a list or report) is here too: the paper, then the
// page saved, printed, or handed to the system browser.

import { iconFromPath, type IconSource } from '../foundation/dom';
import type { SettingsRegistry } from '../foundation/settings';
import { getSelectValue, setSelectValue } from '../foundation/settings';
import { printPdfPicture, printPictureUrl } from '../exchange/pictures';
import { addAutoPrintScript, htmlDocument, pageCssRules, planPrintHtml, printHtmlBytes, tablePageHtml } from '../exchange/print-html';
import type { PdfWriterOptions } from '../exchange/pdf-writer';
import {
  fitScale,
  infoBoxCornerOf,
  pageCountText,
  printableAreaOf,
  sheetLayout,
  type InfoBoxCorner,
  type PrintPaper,
  type SheetLayout,
} from '../exchange/print-layout';
import { planPrintPdf, type InfoRow, type PrintableElement } from '../exchange/print-pdf';
import { Button, Checkbox, Label } from '../toolkit/buttons';
import { openDialog, withBusyDialog } from '../toolkit/dialogs';
import { SingleSelect } from '../toolkit/inputs';
import { numberInput } from '../toolkit/number-input';
import { showErrorToast } from '../toolkit/toast';
import { addClass, FieldSet, lazyTranslationFunction, Panel } from '../toolkit/widget';
import { PageSetupPanel, type PageSetup } from './print-page-setup';

const tr = lazyTranslationFunction('app', 'print-dialog');

/** A printer: paper tray, body and the sheet coming out (stroked, 100 x 100). */
const PRINTER_ICON =
  'M28 38 L28 12 L72 12 L72 38 M18 38 L82 38 L82 72 L18 72 Z M28 60 L28 88 L72 88 L72 60 Z';

/** The scale of the print: the one that fits until the user types another, and again after "Fit on page". */
export class PrintScale {
  fitting = true;
  scale = 1;

  /** The layout on this paper, fitting the scale first when that is still asked for. */
  layout(paper: PrintPaper, planWidth: number, planHeight: number): SheetLayout {
    const area = printableAreaOf(paper);
    if (this.fitting) this.scale = fitScale(area, planWidth, planHeight);
    return sheetLayout(area, planWidth, planHeight, this.scale);
  }

  type(scale: number): void {
    if (!(scale >= PrintScale.MIN)) return;
    this.fitting = false;
    this.scale = scale;
  }

  fit(): void {
    this.fitting = true;
  }

  static readonly MIN = 0.1;
}

export function paperOf(setup: PageSetup): PrintPaper {
  return { width: setup.width, height: setup.height, ...setup.margins };
}

/** What the dialog prints and where it can send the result. */
export interface PlanPrintSource {
  elements(): readonly PrintableElement[];
  bounds(): {
    lower: { x: number; y: number; z: number };
    higher: { x: number; y: number; z: number };
  };
  layerFilter(layer: string | null): boolean;
  fileName(): string;
  infoRows(scale: number): InfoRow[];
  settings: SettingsRegistry | null;
  /** Printing through the system's dialog; absent where the platform has none. */
  printPdf?: (
    pdf: Uint8Array,
    title: string,
    paper: { width: number; height: number },
  ) => Promise<void>;
  /** Saving a file under a suggested name; absent where there is nowhere to save. */
  saveFile?: (extension: string, suggestion: string, bytes: Uint8Array) => Promise<unknown>;
  /** Opens a printable HTML page in the system browser; absent where the platform cannot. */
  openInSystemBrowser?: (html: string) => Promise<void>;
  /** Stores the settings when the dialog changed them. */
  saveSettings?: () => Promise<void>;
  /** The dialog of a PDF export: titled so, with "Save as PDF" as its one way out. */
  pdfOnly?: boolean;
  log?: Pick<Console, 'error'>;
}

const INFO_BOX_KEY = 'kolmo.printInfoBox';

function boolSetting(settings: SettingsRegistry | null, id: string): boolean {
  return settings?.options.has(id) ? settings.getBooleanValue(id) !== false : true;
}

function baseName(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? fileName;
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
}

/** The document title of the print. */
export function printTitle(fileName: string): string {
  return 'Kolmo - ' + baseName(fileName);
}

function formatMm(v: number): string {
  return (Math.round(v * 10) / 10).toString() + ' mm';
}

/** Opens the print dialog for the plan; resolves when it is closed. */
export async function showPlanPrintDialog(source: PlanPrintSource): Promise<void> {
  const settings = source.settings;
  const bounds = source.bounds();
  const planWidth = bounds.higher.x - bounds.lower.x;
  const planHeight = bounds.higher.y - bounds.lower.y;
  const state = new PrintScale();

  const pagePanel = new PageSetupPanel(settings);
  const scaleInput = numberInput().setMin(PrintScale.MIN).setDecimals(2).setSize('small');
  const fitButton = new Button(tr('fit-on-page', 'Fit on page'));
  const pagesLabel = new Label('');
  const jpeg = new Checkbox(
    tr('images-jpeg', 'Compress pictures (JPEG)'),
    tr(
      'images-jpeg-hint',
      'Pictures without transparency go in as JPEG: a photo takes a fraction of the space.',
    ),
  );
  jpeg.setChecked(boolSetting(settings, 'printImagesJpeg'));
  const downsample = new Checkbox(
    tr('images-downsample', 'Reduce pictures to 300 dpi'),
    tr(
      'images-downsample-hint',
      'No more picture detail than the paper can show at the printed size.',
    ),
  );
  downsample.setChecked(boolSetting(settings, 'printImagesDownsample'));
  const bindBool = (box: Checkbox, id: string) =>
    box.onChange((on) => {
      if (settings?.options.has(id)) settings.setBooleanValue(id, on);
    });
  bindBool(jpeg, 'printImagesJpeg');
  bindBool(downsample, 'printImagesDownsample');

  const cornerSelect = new SingleSelect([
    { id: 'off', text: tr('info-off', 'No info box') },
    { id: 'top-left', text: tr('info-top-left', 'Top left') },
    { id: 'top-right', text: tr('info-top-right', 'Top right') },
    { id: 'bottom-left', text: tr('info-bottom-left', 'Bottom left') },
    { id: 'bottom-right', text: tr('info-bottom-right', 'Bottom right') },
  ]);
  const storedCorner = settings?.options.has(INFO_BOX_KEY)
    ? getSelectValue(settings, INFO_BOX_KEY)
    : 'off';
  cornerSelect.setValue(infoBoxCornerOf(storedCorner), true);
  cornerSelect.onChange((id) => {
    if (settings?.options.has(INFO_BOX_KEY))
      setSelectValue(settings, INFO_BOX_KEY, infoBoxCornerOf(id));
  });

  const refresh = () => {
    const layout = state.layout(paperOf(pagePanel.pageSetup()), planWidth, planHeight);
    scaleInput.setValue(state.scale);
    pagesLabel.setText(tr('pages', 'Pages:') + ' ' + pageCountText(layout));
  };
  pagePanel.onChange(refresh);
  scaleInput.onChange((v) => {
    if (v === undefined) return;
    state.type(v);
    refresh();
  });
  fitButton.onClick(() => {
    state.fit();
    refresh();
  });

  const title = printTitle(source.fileName());
  const pdfBytes = (): Uint8Array => {
    const setup = pagePanel.pageSetup();
    const writer: PdfWriterOptions = {
      preparePicture: printPdfPicture({
        opaqueToJpeg: jpeg.getValue(),
        limitResolution: downsample.getValue(),
      }),
    };
    const corner: InfoBoxCorner = infoBoxCornerOf(cornerSelect.getValue());
    return planPrintPdf({
      title,
      paper: paperOf(setup),
      scale: state.scale,
      bounds,
      elements: source.elements(),
      layerFilter: (layer) => source.layerFilter(layer),
      infoRows: corner === 'off' ? [] : source.infoRows(state.scale),
      corner,
      writer,
    });
  };
  const htmlPage = (): string => {
    const corner: InfoBoxCorner = infoBoxCornerOf(cornerSelect.getValue());
    return planPrintHtml({
      title,
      paper: paperOf(pagePanel.pageSetup()),
      scale: state.scale,
      bounds,
      elements: source.elements(),
      layerFilter: (layer) => source.layerFilter(layer),
      infoRows: corner === 'off' ? [] : source.infoRows(state.scale),
      corner,
      pictureUrl: printPictureUrl({
        opaqueToJpeg: jpeg.getValue(),
        limitResolution: downsample.getValue(),
      }),
    });
  };
  const failed = (e: unknown) => {
    (source.log ?? console).error('Printing failed', e);
    showErrorToast(
      tr('failed', 'The print could not be made') +
        ': ' +
        (e instanceof Error ? e.message : String(e)),
    );
  };

  const buttons: Button[] = [];
  if (source.saveFile && !source.pdfOnly) {
    const save = source.saveFile;
    const b = new Button(tr('export-html', 'Export (HTML)'));
    b.setHint(tr('export-html-hint', 'Printable HTML file'));
    b.onClick(() => {
      void (async () => {
        try {
          await save('html', baseName(source.fileName()) + '.html', printHtmlBytes(htmlPage()));
        } catch (e) {
          failed(e);
        }
      })();
    });
    buttons.push(b);
  }
  if (source.saveFile) {
    const save = source.saveFile;
    const b = new Button(tr('save-pdf', 'Save as PDF'));
    b.setHint(
      tr('save-pdf-hint', "A PDF at exactly this scale, without the browser's header and footer"),
    );
    b.onClick(() => {
      void (async () => {
        try {
          await save('pdf', baseName(source.fileName()) + '.pdf', pdfBytes());
        } catch (e) {
          failed(e);
        }
      })();
    });
    buttons.push(b);
  }
  if (source.printPdf && !source.pdfOnly) {
    const print = source.printPdf;
    const b = new Button(tr('print', 'Print'), iconFromPath(PRINTER_ICON));
    b.onClick(() => {
      void (async () => {
        try {
          const setup = pagePanel.pageSetup();
          const bytes = await withBusyDialog(
            async () => pdfBytes(),
            tr('generating-title', 'Generating Print Layout'),
            tr('generating-text', 'Please wait while generating the print layout…'),
          );
          await print(bytes, title, { width: setup.width, height: setup.height });
        } catch (e) {
          failed(e);
        }
      })();
    });
    buttons.push(b);
  }

  if (source.openInSystemBrowser && !source.pdfOnly) {
    const open = source.openInSystemBrowser;
    const b = new Button(tr('print-browser', 'Print via System Browser'));
    b.onClick(() => {
      void (async () => {
        try {
          await open(addAutoPrintScript(htmlPage()));
        } catch (e) {
          failed(e);
        }
      })();
    });
    buttons.push(b);
  }

  const content = new Panel(2, [
    new FieldSet(tr('paper-options', 'Paper Options'), undefined, [pagePanel]),
    new FieldSet(tr('plan-dimensions', 'Plan dimensions'), undefined, [
      addClass(new Label(tr('width', 'Width:') + ' ' + formatMm(planWidth)), 'space-right'),
      new Label(tr('height', 'Height:') + ' ' + formatMm(planHeight)),
    ]),
    new FieldSet(tr('scale-factor', 'Scale Factor'), undefined, [
      addClass(
        new Panel(1, [new Label('1:'), scaleInput, fitButton]),
        'left-content-right',
        'center',
      ),
      pagesLabel,
    ]),
    new FieldSet(tr('pictures', 'Pictures'), undefined, [jpeg, downsample]),
    new FieldSet(tr('info-box', 'Info box'), undefined, [
      new Label(tr('info-corner', 'Corner of the assembled plan')),
      cornerSelect,
    ]),
    addClass(new Panel(1, buttons), 'space-top'),
  ]);
  refresh();
  const dialog = openDialog(source.pdfOnly ? tr('export-pdf-title', 'Export PDF') : tr('title', 'Print'), content, ['CLOSE']);
  await dialog.result;
  try {
    await source.saveSettings?.();
  } catch (e) {
    (source.log ?? console).error('Settings not saved', e);
  }
}

/** Where a prepared HTML document can go from the print dialog. */
export interface HtmlPrintTarget {
  settings: SettingsRegistry | null;
  /** Saving a file under a suggested name; absent where there is nowhere to save. */
  saveFile?: (extension: string, suggestion: string, bytes: Uint8Array) => Promise<unknown>;
  /** Prints a complete page; without one it is printed from a hidden frame of this window. */
  printHtml?: (html: string) => Promise<void>;
  /** Opens a printable HTML page in the system browser; absent where the platform cannot. */
  openInSystemBrowser?: (html: string) => Promise<void>;
  /** Stores the settings when the dialog changed them. */
  saveSettings?: () => Promise<void>;
  log?: Pick<Console, 'error'>;
}

/** The printable page of a prepared body on the chosen paper. */
export function printableHtmlPage(body: string, title: string, setup: PageSetup): string {
  return tablePageHtml(body, paperOf(setup), title);
}

/** Prints a page from a frame of the document that no one sees; the frame goes once printing ends. */
export function printInFrame(html: string, doc: Document = document): Promise<void> {
  return new Promise((resolve, reject) => {
    const frame = doc.createElement('iframe');
    frame.setAttribute('aria-hidden', 'true');
    frame.tabIndex = -1;
    frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0';
    frame.addEventListener(
      'load',
      () => {
        const w = frame.contentWindow;
        if (!w) {
          frame.remove();
          reject(new Error('The page to print could not be loaded'));
          return;
        }
        w.addEventListener('afterprint', () => frame.remove(), { once: true });
        try {
          w.focus();
          w.print();
          resolve();
        } catch (e) {
          frame.remove();
          reject(e instanceof Error ? e : new Error(String(e)));
        }
      },
      { once: true },
    );
    frame.srcdoc = html;
    doc.body.append(frame);
  });
}

/**
 * The print dialog of a prepared HTML document (a list, a report): the paper, and the page saved
 * as a printable HTML file, printed, or handed to the system browser to print where it can.
 * Resolves when the dialog is closed.
 */
export async function showPrintDialog(body: string, title: string, fileName: string, target: HtmlPrintTarget): Promise<void> {
  const pagePanel = new PageSetupPanel(target.settings);
  const page = () => printableHtmlPage(body, title, pagePanel.pageSetup());
  const failed = (e: unknown) => {
    (target.log ?? console).error('Printing failed', e);
    showErrorToast(tr('failed', 'The print could not be made') + ': ' + (e instanceof Error ? e.message : String(e)));
  };
  const button = (text: string, hint: string | null, act: () => Promise<unknown>, icon?: IconSource): Button => {
    const b = new Button(text, icon);
    if (hint) b.setHint(hint);
    b.onClick(() => void act().catch(failed));
    return b;
  };

  const buttons: Button[] = [];
  const save = target.saveFile;
  if (save)
    buttons.push(
      button(tr('export-html-page', 'Export (html)'), tr('export-html-page-hint', 'Printable html file'), () =>
        save('html', baseName(fileName) + '.html', printHtmlBytes(page())),
      ),
    );
  const print = target.printHtml ?? ((html: string) => printInFrame(html));
  buttons.push(button(tr('print', 'Print'), null, () => print(page()), iconFromPath(PRINTER_ICON)));
  const open = target.openInSystemBrowser;
  if (open)
    buttons.push(
      button(tr('print-browser', 'Print via System Browser'), tr('print-browser-hint', 'Print via system browser'), () =>
        open(addAutoPrintScript(page())),
      ),
    );

  const content = new Panel(2, [
    new FieldSet(tr('paper-options', 'Paper Options'), undefined, [pagePanel]),
    addClass(new Panel(1, buttons), 'space-top'),
  ]);
  const dialog = openDialog(title, content, ['CLOSE']);
  await dialog.result;
  try {
    await target.saveSettings?.();
  } catch (e) {
    (target.log ?? console).error('Settings not saved', e);
  }
}
