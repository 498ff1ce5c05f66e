// "Export Data": rows with declared columns as CSV (separator, encoding, quoting, title row) or
// JSON (compact or indented), with a preview of the first rows, a download of the whole text in
// the chosen format and a copy to the clipboard.

import { Button, Checkbox, FieldLabel, SaveFileButton } from '../toolkit/buttons';
import { builtinIcon } from '../toolkit/icons';
import { addTabs, onTabChange, TabContainer } from '../toolkit/containers';
import { CopyButton } from '../toolkit/copy-button';
import { showDialog } from '../toolkit/dialogs';
import { SingleSelect, TextArea } from '../toolkit/inputs';
import { integerInput } from '../toolkit/number-input';
import { addClass, enableHeightResize, enableWidthResize, FieldSet, lazyTranslationFunction, Panel, setFixedHeight, setFixedWidth, type Widget } from '../toolkit/widget';
import { csvBytes, DEFAULT_CSV_OPTIONS, formatCsv, formatJsonRows, jsonBytes, type CsvEncoding, type CsvOptions, type CsvSeparator, type ExportColumn } from './data-export-model';

const tr = lazyTranslationFunction('app', 'export-data-dialog');

function labelled(caption: string, widget: SingleSelect): Panel {
  return addClass(new Panel(2, [new FieldLabel(caption), widget]), 'half-space-bottom');
}

export interface ExportDataOptions {
  /** Saves the download through the program's save dialog; without it the page's own download runs. */
  save?: (fileName: string, bytes: Uint8Array) => Promise<unknown>;
}

export async function exportDataDialog<R>(rows: readonly R[], columns: readonly ExportColumn<R>[], options: ExportDataOptions = {}): Promise<void> {
  const csv: CsvOptions = { ...DEFAULT_CSV_OPTIONS };
  let pretty = true;
  let format: 'csv' | 'json' = 'csv';
  let previewRows = 3;

  const separator = new SingleSelect([
    { id: 'comma', text: tr('comma', 'comma') },
    { id: 'semicolon', text: tr('semicolon', 'semicolon') },
    { id: 'tab', text: tr('tab', 'tab') },
  ]);
  separator.setValue(csv.separator, true);
  const encoding = new SingleSelect([
    { id: 'utf-8', text: tr('utf-8', 'UTF-8') },
    { id: 'iso8859_1', text: tr('ascii', 'ASCII') },
  ]);
  encoding.setValue(csv.encoding, true);
  const quote = new Checkbox(tr('quote-values', 'Quote values')).setChecked(csv.quoteAll);
  const titles = new Checkbox(tr('title-row', 'Include title row')).setChecked(csv.titleRow);
  const csvTab = addClass(new Panel(2, [labelled(tr('separator', 'Separator'), separator), labelled(tr('encoding', 'Encoding'), encoding), quote, titles]), 'bordered', 'padded');
  const prettyBox = new Checkbox(tr('pretty-print', 'Pretty print')).setChecked(pretty);
  const jsonTab = addClass(new Panel(2, [prettyBox]), 'bordered', 'padded');
  const tabs = addTabs(new TabContainer(), { title: 'CSV', content: csvTab, keepContent: true }, { title: 'JSON', content: jsonTab, keepContent: true });

  const count = integerInput(tr('rows', 'Number of rows:'));
  count.min = 1;
  count.setValue(previewRows);
  const area = new TextArea();
  area.wrap = false;
  area.getElement();
  if (area.area) area.area.readOnly = true;
  const areaPanel = new Panel(2, [area]);
  setFixedWidth(areaPanel, 200);
  setFixedHeight(areaPanel, 100);
  enableWidthResize(areaPanel);
  enableHeightResize(areaPanel);
  const preview = new FieldSet(tr('preview', 'Preview'), undefined, [count, areaPanel]);

  const text = (list: readonly R[]) => (format === 'csv' ? formatCsv(list, columns, csv) : formatJsonRows(list, columns, pretty));
  const fileName = () => (format === 'csv' ? 'export-inventory.csv' : 'export-inventory.json');
  const bytes = () => (format === 'csv' ? csvBytes(rows, columns, csv) : jsonBytes(rows, columns, pretty));
  const save = options.save;
  let download: Widget;
  if (save) {
    const button = new Button(tr('download', 'Download'), builtinIcon('save'));
    button.onClick(() => void save(fileName(), bytes()).catch((e) => console.error('Export failed', e)));
    download = button;
  } else download = new SaveFileButton(tr('download', 'Download'), fileName, bytes);
  const copy = new CopyButton(() => text(rows), tr('copy', 'Copy to clipboard'));
  const buttons = addClass(new Panel(1, [download, copy]), 'center', 'space-top');

  const refresh = () => area.setValue(text(rows.slice(0, previewRows)));
  separator.onChange((id) => ((csv.separator = (id ?? 'comma') as CsvSeparator), refresh()));
  encoding.onChange((id) => ((csv.encoding = (id ?? 'utf-8') as CsvEncoding), refresh()));
  quote.onChange((on) => ((csv.quoteAll = on), refresh()));
  titles.onChange((on) => ((csv.titleRow = on), refresh()));
  prettyBox.onChange((on) => ((pretty = on), refresh()));
  onTabChange(tabs, (tab) => ((format = tab.content === jsonTab ? 'json' : 'csv'), refresh()));
  count.onChange((v) => {
    previewRows = Math.max(1, Math.round(v ?? 1));
    refresh();
  });
  refresh();
  await showDialog(tr('title', 'Export Data'), new Panel(2, [tabs, preview, buttons]), ['CLOSE']);
}
