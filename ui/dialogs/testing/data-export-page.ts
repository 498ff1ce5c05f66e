// Page script of the data export dialog's browser test: a few rows of pieces in the dialog,
// with the downloads recorded instead of saved.

import { setSaveFileHandler } from '../../toolkit/buttons';
import { exportDataDialog } from '../data-export-dialog';
import type { ExportColumn } from '../data-export-model';

interface Row {
  name: string;
  used: number;
}

const saved: { name: string; bytes: number[] }[] = [];

export function open(): void {
  setSaveFileHandler(async (name, _type, blob) => {
    saved.push({ name, bytes: [...new Uint8Array(await blob.arrayBuffer())] });
  });
  const rows: Row[] = [
    { name: 'G1 "straight"', used: 4 },
    { name: 'R2; curve', used: 12 },
    { name: 'W €', used: 1 },
    { name: 'Bumper', used: 2 },
  ];
  const columns: ExportColumn<Row>[] = [
    { id: 'name', title: 'Element', value: (r) => r.name },
    { title: 'Used', value: (r) => r.used },
  ];
  void exportDataDialog(rows, columns);
}

export function downloads(): { name: string; bytes: number[] }[] {
  return saved;
}
