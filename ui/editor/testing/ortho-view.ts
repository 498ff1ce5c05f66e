// A plan view for tests of the editor: looking straight down, `scale`
// canvas pixels per millimetre, the plan point `centre` in the middle of the
// canvas; screen points are canvas pixels with y counted upwards. Records
// the cursor and the view changes the editor makes.

import type { Box3 } from '../../geometry/box';
import { Pose } from '../../geometry/pose';
import { Ray3 } from '../../geometry/ray';
import { Vec3, type Vec3Like } from '../../geometry/vec3';
import type { EditorDisplay, ViewModeName } from '../editor';
import type { EditorView, ScreenPoint } from '../view-port';

export class OrthoView implements EditorView {
  cursor = 'default';
  fits: Box3[] = [];
  constructor(
    public scaleValue = 1,
    public centre: { x: number; y: number } = { x: 0, y: 0 },
    public size = { width: 1000, height: 800 },
    public ratio = 1,
  ) {}
  pixelRatio(): number {
    return this.ratio;
  }
  canvasSize(): { width: number; height: number } {
    return this.size;
  }
  isOrthographic(): boolean {
    return true;
  }
  scale(): number {
    return this.scaleValue;
  }
  cameraPose(): Pose {
    return new Pose(new Vec3(this.centre.x, this.centre.y, 10000), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  }
  toScreen(p: Vec3Like): ScreenPoint {
    return { x: this.size.width / 2 + (p.x - this.centre.x) * this.scaleValue, y: this.size.height / 2 + (p.y - this.centre.y) * this.scaleValue };
  }
  /** The plan point (z = 0) under a screen point. */
  toPlan(s: ScreenPoint): Vec3 {
    return new Vec3(this.centre.x + (s.x - this.size.width / 2) / this.scaleValue, this.centre.y + (s.y - this.size.height / 2) / this.scaleValue, 0);
  }
  screenRay(s: ScreenPoint): Ray3 {
    const p = this.toPlan(s);
    return new Ray3(new Vec3(p.x, p.y, 100000), new Vec3(0, 0, -1));
  }
  pixelSizeAt(): number {
    return 1 / this.scaleValue;
  }
  fitBox(box: Box3, margin: number): void {
    this.fits.push(box.clone());
    const s = box.size();
    this.scaleValue = Math.min((this.size.width - 2 * margin) / Math.max(s.x, 1), (this.size.height - 2 * margin) / Math.max(s.y, 1));
    this.centre = { x: (box.lower.x + box.higher.x) / 2, y: (box.lower.y + box.higher.y) / 2 };
  }
  pan(pixels: ScreenPoint): void {
    this.centre = { x: this.centre.x - pixels.x / this.scaleValue, y: this.centre.y - pixels.y / this.scaleValue };
  }
  setCursor(name: string): void {
    this.cursor = name;
  }
}

/** The canvas side of a test: counts frames and layer uploads, keeps the banner. */
export class RecordingDisplay implements EditorDisplay {
  draws = 0;
  changed: string[] = [];
  banner: string | null = null;
  wheelZooms = false;
  viewModes: ViewModeName[] = [];
  draw(): void {
    this.draws++;
  }
  layersChanged(ids: Iterable<string>): void {
    this.changed.push(...ids);
  }
  setWheelZooms(on: boolean): void {
    this.wheelZooms = on;
  }
  showBanner(text: string | null): void {
    this.banner = text;
  }
  applyViewMode(mode: ViewModeName): void {
    this.viewModes.push(mode);
  }
}
