// The touch joystick: a round pad whose knob gives a direction and strength
// in −1..1 on both axes (y up), with a dead zone round the centre.

export const JOYSTICK_DEFAULT_SIZE = 132;
export const JOYSTICK_MIN_SIZE = 40;
/** The knob reaches full strength at this share of the pad's radius. */
export const JOYSTICK_REACH = 0.72;
/** Share of the reach where nothing is reported yet. */
export const JOYSTICK_DEAD_ZONE = 0.18;

export interface JoystickValue {
  x: number;
  y: number;
}

/**
 * The value of a pointer offset (pixels, y down) on a pad of the given
 * radius: zero inside the dead zone, then rising so that the length is 1
 * at the reach and stays 1 beyond it.
 */
export function joystickValue(dx: number, dy: number, radius: number): JoystickValue {
  const reach = JOYSTICK_REACH * radius;
  const d = Math.hypot(dx, dy);
  if (reach <= 0 || d <= JOYSTICK_DEAD_ZONE * reach) return { x: 0, y: 0 };
  const length = Math.min(1, (d / reach - JOYSTICK_DEAD_ZONE) / (1 - JOYSTICK_DEAD_ZONE));
  return { x: (dx / d) * length, y: (-dy / d) * length };
}

export class Joystick {
  readonly element: HTMLCanvasElement;
  value: JoystickValue = { x: 0, y: 0 };
  pressed = false;
  onChange: ((value: JoystickValue) => void) | null = null;
  private readonly size: number;
  private knob = { x: 0, y: 0 };

  constructor(size = JOYSTICK_DEFAULT_SIZE) {
    this.size = Math.max(JOYSTICK_MIN_SIZE, size);
    const c = document.createElement('canvas');
    c.width = c.height = this.size;
    c.style.width = c.style.height = this.size + 'px';
    c.style.touchAction = 'none';
    c.setAttribute('role', 'slider');
    c.setAttribute('aria-label', 'Joystick');
    this.element = c;
    c.addEventListener('pointerdown', (e) => {
      this.pressed = true;
      c.setPointerCapture?.(e.pointerId);
      this.track(e);
    });
    c.addEventListener('pointermove', (e) => this.pressed && this.track(e));
    const release = () => {
      this.pressed = false;
      this.knob = { x: 0, y: 0 };
      this.set({ x: 0, y: 0 });
    };
    c.addEventListener('pointerup', release);
    c.addEventListener('pointercancel', release);
    this.draw();
  }

  private track(e: PointerEvent): void {
    const r = this.element.getBoundingClientRect();
    const dx = e.clientX - r.left - r.width / 2;
    const dy = e.clientY - r.top - r.height / 2;
    const reach = JOYSTICK_REACH * (this.size / 2);
    const d = Math.hypot(dx, dy);
    const k = d > reach ? reach / d : 1;
    this.knob = { x: dx * k, y: dy * k };
    this.set(joystickValue(dx, dy, this.size / 2));
  }

  private set(v: JoystickValue): void {
    const changed = v.x !== this.value.x || v.y !== this.value.y;
    this.value = v;
    this.draw();
    if (changed) this.onChange?.(v);
  }

  private draw(): void {
    const ctx = this.element.getContext('2d');
    if (!ctx) return;
    const s = this.size;
    const r = s / 2;
    ctx.clearRect(0, 0, s, s);
    ctx.fillStyle = 'rgba(0,0,0,0.15)';
    ctx.beginPath();
    ctx.arc(r, r, r - 1, 0, 2 * Math.PI);
    ctx.fill();
    ctx.fillStyle = this.pressed ? 'rgba(64,64,255,0.8)' : 'rgba(0,0,0,0.4)';
    ctx.beginPath();
    ctx.arc(r + this.knob.x, r + this.knob.y, r * 0.28, 0, 2 * Math.PI);
    ctx.fill();
  }
}
