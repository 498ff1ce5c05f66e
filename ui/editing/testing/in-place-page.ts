// Helpers for the Chromium tests of the in-place editors and panels on the
// editor page: a text box added to the mounted plan, what the box and its
// text hold (the text being typed while the editor is open), and the align
// and arrange panels beside the editor. Every helper answers plain data.

import { renumberElements } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { TextRect } from '../../elements/text-rect';
import { Image2d } from '../../elements/image2d';
import { pageEditor } from '../../editor/testing/editor-page';
import { alignPanel, arrangePanel } from '../align-panels';
import { TextBoxMode } from '../../tools/text-box/text-box-mode';

/** Adds an empty unlimited text box with its lower left corner at (x, y) and a padding of 2; answers its id. */
export function addTextBox(x: number, y: number, width = 120, height = 40): string {
  const editor = pageEditor();
  const box = new TextRect();
  box.width = width;
  box.height = height;
  box.pose = new Pose(new Vec3(x, y, 0));
  box.parameters.setFloatParameter('padding', 2);
  renumberElements(editor.model, [box]);
  editor.model.addElements([box]);
  return box.id;
}

export interface TextBoxInfo {
  text: string;
  /** Each run's text with "b" when bold. */
  runs: string[];
  width: number;
  height: number;
  top: number;
  sizeMode: string;
}

export function textBoxInfo(id: string): TextBoxInfo {
  const editor = pageEditor();
  const e = editor.model.findElement(id) as TextRect;
  const mode = editor.mode instanceof TextBoxMode ? editor.mode : null;
  const text = mode?.session && mode.session.element === e ? mode.session.text : e.text();
  return {
    text: text.plainText(),
    runs: text.runs.map((r) => r.text + (r.char.font.bold ? ':b' : '')),
    width: e.width,
    height: e.height,
    top: e.pose.position.y + e.height,
    sizeMode: e.sizeMode,
  };
}

let panels: { stop: () => void; box: HTMLElement } | null = null;

/** The align and arrange panels beside the mounted editor (again on every call). */
export function mountAlignPanels(): void {
  panels?.stop();
  const box = document.createElement('aside');
  box.style.cssText = 'position:absolute;left:20px;top:560px;width:300px';
  document.body.appendChild(box);
  alignPanel(box, pageEditor());
  const arrange = arrangePanel(box, pageEditor());
  panels = {
    box,
    stop: () => {
      arrange.stop();
      box.remove();
    },
  };
}

/** Adds an image of 200 by 100 without a texture at (x, y); answers its id. */
export function addImage(x: number, y: number): string {
  const editor = pageEditor();
  const img = new Image2d();
  img.width = 200;
  img.height = 100;
  img.pose = new Pose(new Vec3(x, y, 0));
  renumberElements(editor.model, [img]);
  editor.model.addElements([img]);
  return img.id;
}

export function imageSize(id: string): [number, number] {
  const e = pageEditor().model.findElement(id) as Image2d;
  return [e.width, e.height];
}
