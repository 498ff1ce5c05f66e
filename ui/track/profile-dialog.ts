// The "Track Profile" dialog of the module editor: the profile's parameters
// in a panel beside a drawing of its cross-section, which follows every
// change. "Save" answers the edited copy, "Cancel" nothing.

import { buildElement } from '../foundation/dom';
import { makeTranslator } from '../foundation/i18n';
import { ConfigPanel } from '../toolkit/config-panel';
import { openDialog, type OpenDialog } from '../toolkit/dialogs';
import { Panel, rowPanel, setFixedWidth, wrapElement } from '../toolkit/widget';
import { Profile } from './profile';
import { profilePreview, previewFit } from './profile-preview';

export const PROFILE_PANEL_WIDTH = 350;

/** Draws the cross-section of a profile into a canvas at its current size. */
export function drawProfilePreview(canvas: HTMLCanvasElement, profile: Profile): void {
  const ratio = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const cssW = canvas.clientWidth || canvas.width;
  const cssH = canvas.clientHeight || canvas.height;
  canvas.width = Math.max(1, Math.round(cssW * ratio));
  canvas.height = Math.max(1, Math.round(cssH * ratio));
  const g = canvas.getContext('2d');
  if (!g) return;
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.clearRect(0, 0, canvas.width, canvas.height);
  const preview = profilePreview(profile.values(), profile.gauge);
  const fit = previewFit(preview.view, canvas.width, canvas.height);
  for (const s of preview.shapes) {
    g.beginPath();
    s.points.forEach((p, i) => {
      const q = fit.toCanvas(p);
      if (i === 0) g.moveTo(q.x, q.y);
      else g.lineTo(q.x, q.y);
    });
    g.closePath();
    g.fillStyle = s.colour.toCss();
    g.fill();
  }
  const [a, b] = preview.baseLine.map((p) => fit.toCanvas(p));
  g.beginPath();
  g.moveTo(a.x, a.y);
  g.lineTo(b.x, b.y);
  g.strokeStyle = preview.baseColour.toCss();
  g.lineWidth = ratio;
  g.stroke();
}

export interface TrackProfileDialog {
  readonly dialog: OpenDialog;
  readonly panel: ConfigPanel;
  readonly canvas: HTMLCanvasElement;
  /** The copy being edited. */
  readonly profile: Profile;
  /** The edited copy after "Save", null after "Cancel" or closing. */
  readonly result: Promise<Profile | null>;
}

/**
 * Opens the dialog on a copy of the module's profile (or a new one) for the
 * module's scale (87 when unknown), gauge and bedding.
 */
export function openTrackProfileDialog(
  profile: Profile | null,
  scale: number,
  gauge: number,
  bedding: number,
): TrackProfileDialog {
  const tr = makeTranslator('app', 'track-profile-dialog');
  const copy = profile ? profile.clone() : new Profile();
  copy.setTrackSystem(scale > 0 ? scale : 87, gauge, bedding, profile?.roadbed ?? false);
  const keys = copy.parameterView();
  const panel = new ConfigPanel(keys, makeTranslator('app', 'Profile'));
  const side = new Panel(2, [panel]);
  setFixedWidth(side, PROFILE_PANEL_WIDTH);
  const canvas = buildElement('canvas', { class: 'track-profile-preview' }) as HTMLCanvasElement;
  canvas.style.flex = '1 1 auto';
  canvas.style.minWidth = '200px';
  canvas.style.minHeight = '200px';
  canvas.setAttribute('aria-label', tr.translate('preview', 'Cross-section'));
  const content = rowPanel(side, wrapElement(canvas));
  const redraw = (): void => drawProfilePreview(canvas, copy);
  panel.onChange(() => {
    panel.update();
    redraw();
  });
  let observer: ResizeObserver | null = null;
  const dialog = openDialog(tr.translate('title', 'Track Profile'), content, ['CLOSE', 'OK'], {
    titleKey: 'track-profile-dialog/title',
    okText: tr.translate('save', 'Save'),
    closeText: tr.translate('cancel', 'Cancel'),
    onOpen: () => {
      redraw();
      if (typeof ResizeObserver === 'function') {
        observer = new ResizeObserver(redraw);
        observer.observe(canvas);
      }
    },
    onClose: () => observer?.disconnect(),
  });
  const result = dialog.result.then((r) => (r === 'OK' ? copy : null));
  return { dialog, panel, canvas, profile: copy, result };
}
