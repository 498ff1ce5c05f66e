import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { Pose } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { PlacedElement } from '../document/element';
import { Model } from '../document/model';
import { planProperties } from '../document/plan-elements';
import { initialOrbit, type OrbitState } from '../scene/navigation';
import { MOONLIGHT_COLOR } from './lighting';
import { OrthoView, RecordingDisplay } from './testing/ortho-view';
import { Editor } from './editor';
import {
  EditorViewSettings,
  PlanTimeClock,
  fitOrbit,
  fogFromConfig,
  restoreViewState,
  saveViewState,
  toneFromConfig,
  viewStateFromConfig,
  viewStateToConfig,
  type ViewCamera,
  type ViewSettingsHost,
} from './view-settings';
import { MapParameter } from '../document/parameters';

/** A camera that keeps what it is given and logs the order of the steps. */
class StubCamera extends OrthoView implements ViewCamera {
  ortho = true;
  pose = new Pose(new Vec3(10, 20, 1000), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  orbit: OrbitState = { pivot: new Vec3(0, 0, 0), height: 100, distance: 200, angle: 0.5 };
  log: string[] = [];
  setOrthographic(on: boolean): void {
    this.log.push('projection ' + on);
    this.ortho = on;
  }
  override isOrthographic(): boolean {
    return this.ortho;
  }
  setScale(s: number): void {
    this.log.push('scale ' + s);
    this.scaleValue = s;
  }
  override cameraPose(): Pose {
    return this.pose.clone();
  }
  setCamera(p: Pose): void {
    this.log.push('camera');
    this.pose = p.clone();
  }
  orbitState(): OrbitState {
    return { ...this.orbit, pivot: this.orbit.pivot.clone() };
  }
  setOrbit(pivot: Vec3, height: number, distance: number, angle: number): void {
    this.log.push('orbit');
    this.orbit = { pivot: pivot.clone(), height, distance, angle };
  }
}

function asMap(record: Record<string, unknown>): MapParameter {
  const m = new MapParameter();
  m.setMapParameter('x', record);
  return m.getMap('x')!;
}

describe('the view state', () => {
  it('goes through "viewCfg" and back unchanged', () => {
    const camera = new StubCamera(2.5);
    camera.ortho = false;
    const saved = saveViewState('3d_trackball', camera, '17', 'orbit');
    const back = viewStateFromConfig(asMap(viewStateToConfig(saved)));
    expect(back).toEqual({ ...saved });
    expect(back.orbit).toEqual({ pivot: new Vec3(0, 0, 0), height: 100, distance: 200, angle: 0.5 });
  });

  it.each([
    // stored record, what reading it gives
    [{ mode: '3d_walk', followStyle: 'sideways' }, { mode: '2d', followStyle: 'chase' }],
    [{ mode: '3d_follow', followStyle: 'trackside', ride: '5' }, { mode: '3d_follow', followStyle: 'trackside', ride: '5' }],
    // the orbit only when target, height, radius and angle are all there
    [{ mode: '3d_kolmo', lookAt: { target: new Vec3(1, 2, 3), height: 4, radius: 5 } }, { mode: '3d_kolmo', orbit: undefined }],
    [{ mode: '3d_kolmo', lookAt: { target: new Vec3(1, 2, 3), height: 4, radius: 5, angle: 6 } }, { mode: '3d_kolmo', orbit: { pivot: new Vec3(1, 2, 3), height: 4, distance: 5, angle: 6 } }],
    // the older form of the camera: a map with a pose
    [{ mode: '2d', camera: { pose: new Pose(new Vec3(1, 1, 1), new Vec3(0, 0, 1), new Vec3(0, 1, 0)) } }, { camera: new Pose(new Vec3(1, 1, 1), new Vec3(0, 0, 1), new Vec3(0, 1, 0)) }],
    [{ mode: '2d', ortho: { enabled: true, scale: -1 } }, { ortho: true, scale: undefined }],
  ])('reads %j as %j', (stored, expected) => {
    const read = viewStateFromConfig(asMap(stored)) as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) expect(read[key]).toEqual(value);
  });

  it('keeps no orbit while the viewer still holds the one it starts with, so that the first 3D view is fitted', () => {
    // A plan view saved before any 3D view was shown.
    const camera = new StubCamera(2.5);
    camera.orbit = initialOrbit();
    const saved = saveViewState('2d', camera, '', 'chase');
    expect(saved.orbit).toBeNull();
    expect(viewStateToConfig(saved).lookAt).toBeUndefined();
    // Plans written with that orbit read as having none; any other orbit reads as stored.
    const stored = (target: Vec3, height: number, radius: number, angle: number) =>
      viewStateFromConfig(asMap({ mode: '2d', lookAt: { target, height, radius, angle } })).orbit;
    expect(stored(new Vec3(0, 0, 0), 0, 100, 0)).toBeUndefined();
    expect(stored(new Vec3(0, 0, 0), 0, 100, 0.01)).toEqual({ pivot: new Vec3(0, 0, 0), height: 0, distance: 100, angle: 0.01 });
    expect(stored(new Vec3(0, 0, 1), 0, 100, 0)).toBeDefined();
    const model = new Model();
    const editor = new Editor(model);
    editor.attachView(camera, new RecordingDisplay());
    editor.restoreViewState(viewStateFromConfig(asMap({ mode: '2d', lookAt: { target: new Vec3(), height: 0, radius: 100, angle: 0 } })));
    expect(editor.viewSettings.orbitPlaced).toBe(false);
  });

  it('restores the orbit first and the camera and scale after the mode', () => {
    const camera = new StubCamera();
    const steps: string[] = camera.log;
    restoreViewState(
      { mode: '3d_kolmo', ortho: false, scale: 3, camera: new Pose(new Vec3(5, 5, 5), new Vec3(0, 0, 1), new Vec3(0, 1, 0)), orbit: { pivot: new Vec3(1, 1, 0), height: 1, distance: 2, angle: 3 }, ride: '9', followStyle: 'orbit' },
      camera,
      {
        orbitRestored: () => steps.push('placed'),
        setFollowStyle: (s) => steps.push('style ' + s),
        setRide: (id) => steps.push('ride ' + id),
        setMode: (m) => steps.push('mode ' + m),
        placeRideCamera: () => steps.push('ride camera'),
      },
    );
    expect(steps).toEqual(['orbit', 'placed', 'style orbit', 'ride 9', 'mode 3d_kolmo', 'projection false', 'camera', 'scale 3', 'ride camera']);
  });

  it('switches an editor to 3D and back with its camera as it was', () => {
    const model = new Model();
    const editor = new Editor(model);
    const camera = new StubCamera(4);
    editor.attachView(camera, new RecordingDisplay());
    const before = editor.saveViewState()!;
    camera.pose = new Pose(new Vec3(-100, 0, 50), new Vec3(1, 0, 0), new Vec3(0, 0, 1));
    camera.orbit = { pivot: new Vec3(7, 7, 0), height: 30, distance: 60, angle: 1 };
    editor.setViewMode('3d_kolmo');
    const in3d = editor.saveViewState()!;
    editor.restoreViewState(before);
    expect(editor.viewMode).toBe('2d');
    expect(editor.saveViewState()).toEqual(before);
    editor.restoreViewState(in3d);
    expect(editor.viewMode).toBe('3d_kolmo');
    expect(camera.cameraPose()).toEqual(in3d.camera);
    expect(editor.viewSettings.orbitPlaced).toBe(true);
  });
});

describe('fog, tone mapping and the clock', () => {
  it.each([
    [{ enabled: true, start: 20, end: 200 }, 87, { start: 20000 / 87, end: 200000 / 87 }],
    [{ enabled: true, start: 20, end: 200, color: new Color(1, 0, 0, 1) }, 1, { start: 20000, end: 200000, color: new Color(1, 0, 0, 1) }],
    [{ enabled: false, start: 20, end: 200 }, 87, null],
    [{ enabled: true, start: 200, end: 200 }, 87, null],
    [{ enabled: true, start: 20 }, 87, null],
  ])('fog %j at scale %f', (record, scale, expected) => {
    const fog = fogFromConfig(asMap(record), scale, new Color(0.5, 0.5, 0.5, 1));
    if (expected === null) expect(fog).toBeNull();
    else expect(fog).toMatchObject({ color: new Color(0.5, 0.5, 0.5, 1), ...expected });
  });

  it('uses "clip" in 2D and the plan\'s operator with a positive exposure in 3D', () => {
    expect(toneFromConfig(asMap({ operator: 'reinhard', exposure: 2 }), true)).toEqual({ operator: 'clip', exposure: 1 });
    expect(toneFromConfig(asMap({ operator: 'reinhard', exposure: 2 }), false)).toEqual({ operator: 'reinhard', exposure: 2 });
    expect(toneFromConfig(asMap({ exposure: -1 }), false)).toEqual({ operator: 'pbr-neutral', exposure: 1 });
  });

  it('runs in real time, at its speed, or stands', () => {
    let now = 1000;
    const changes: number[] = [];
    const clock = new PlanTimeClock(() => now, () => changes.push(clock.time()));
    now = 5000;
    expect(clock.advance(16)).toBe(5000);
    clock.setMode('running');
    clock.speed = 60;
    expect(clock.advance(100)).toBe(11000);
    clock.setMode('fixed');
    expect(clock.advance(100)).toBe(11000);
    expect(changes).toEqual([5000, 11000]);
  });
});

/** A host without a view: what the settings read and write. */
function host(model = new Model()): ViewSettingsHost & { data: Map<string, unknown>; changes: number } {
  const data = new Map<string, unknown>();
  const h = {
    model,
    grid: { x: 10, y: 10, locked: true },
    viewMode: '2d' as const,
    data,
    changes: 0,
    setPlanData: (k: string, v: unknown) => void data.set(k, v),
    getPlanData: (k: string) => data.get(k),
    setAnnotationScale: (s: number) => void (model.context.annotationScale = s),
    setPlanScale: (s: number) => void (model.context.planScale = s),
    setViewMode: () => {},
    viewCamera: () => null,
    environmentChanged: () => void h.changes++,
  };
  return h;
}

const quiet = () => {
  const lines: string[] = [];
  return { lines, log: { warn: (...a: unknown[]) => lines.push('warn ' + a.join(' ')), error: (...a: unknown[]) => lines.push('error ' + a.join(' ')) } };
};

describe('plan properties', () => {
  it('gives a plan that stored nothing the declared defaults: 100 mm grid, Bern, the declared environment', () => {
    const h = host();
    const q = quiet();
    const published: Record<string, boolean>[] = [];
    const s = new EditorViewSettings(h, () => 0, q.log, (v) => published.push(v));
    s.applyPlanProperties();
    expect(h.grid).toEqual({ x: 100, y: 100, locked: false });
    expect(h.data.get('position')).toEqual(new Vec2(46.94769, 7.449972));
    expect(h.data.get('northAngle')).toBe(0);
    expect(s.lighting).toMatchObject({ posMode: 'manual', sunIntensity: 0.8, manualAzimuth: 180, manualElevation: 60 });
    expect(s.lighting.ambient3d.intensity).toBe(0.5);
    expect(s.fog).toBeNull();
    expect(q.lines).toEqual([]);
    expect(published.at(-1)).toMatchObject({ day: true, night: false });
    // and the grid is kept in the plan
    expect(planProperties(h.model).getMap('gridCfg')!.getFloat('dx')).toBe(100);
  });

  it('reads an older "lightCfg", the place and a fixed clock', () => {
    const h = host();
    const p = planProperties(h.model);
    p.setFloatParameter('scale', 87);
    p.setMapParameter('lightCfg', { sun: { posMode: 'simulation', intensity: 0.7, moonEnabled: true }, sky: { backdrop: 'gradient', starLimit: 3 } });
    p.setMapParameter('locationCfg', { latLon: new Vec2(25.29, -104.14), northAngle: 30, heightAsl: 1200 });
    p.setMapParameter('animationCfg', { clockMode: 'fixed', timeMs: Date.parse('2024-04-08T18:17:16Z'), running: true });
    const s = new EditorViewSettings(h, () => 0, quiet().log, () => {});
    s.applyPlanProperties();
    expect(h.model.context.planScale).toBe(87);
    expect(s.sky).toMatchObject({ backdrop: 'gradient', starLimit: 3, stars: true });
    expect(s.clockSettings()).toEqual({ mode: 'fixed', speed: 1, time: new Date('2024-04-08T18:17:16Z') });
    expect(s.clock.running()).toBe(true);
    // the sun of the total eclipse: high, nearly all covered
    const l = s.currentLighting();
    expect(s.lighting.elevation).toBeGreaterThan(60);
    expect(l.eclipseFactor).toBeLessThan(0.1);
    expect(l.sun.intensity).toBeLessThan(0.05);
  });

  it('lights a full-moon night from the moon in simulation', () => {
    const h = host();
    const p = planProperties(h.model);
    p.setMapParameter('envCfg', { sun: { posMode: 'simulation', intensity: 1, moonEnabled: true } });
    p.setMapParameter('animationCfg', { clockMode: 'fixed', timeMs: Date.parse('2024-01-25T23:00:00Z') });
    const published: Record<string, boolean>[] = [];
    const s = new EditorViewSettings(h, () => 0, quiet().log, (v) => published.push(v));
    s.applyPlanProperties();
    const l = s.currentLighting();
    expect(l.sun.moon).toBe(true);
    expect(l.sun.color).toEqual(MOONLIGHT_COLOR);
    expect(published.at(-1)).toMatchObject({ night: true, day: false });
  });

  it('writes the environment, place and grid back so that another editor reads the same', () => {
    const h = host();
    const s = new EditorViewSettings(h, () => 0, quiet().log, () => {});
    s.applyPlanProperties();
    s.setSun(90, 25);
    s.lighting.background3d = new Color(0, 0, 1, 1);
    s.lighting.northAngle = 12;
    s.sky.groundColor = new Color(0, 1, 0, 1);
    s.setGrid(5, 2.5, true);
    h.data.set('position', new Vec2(1, 2));
    s.storePlanSettings();
    const other = host(h.model);
    const t = new EditorViewSettings(other, () => 0, quiet().log, () => {});
    t.applyPlanProperties();
    expect(t.lighting).toMatchObject({ manualAzimuth: 90, manualElevation: 25, northAngle: 12, background3d: new Color(0, 0, 1, 1) });
    expect(t.sky.groundColor).toEqual(new Color(0, 1, 0, 1));
    expect(other.grid).toEqual({ x: 5, y: 2.5, locked: true });
    expect(other.data.get('position')).toEqual(new Vec2(1, 2));
    // an unset background is removed again; the simulated sun stores no angles
    s.lighting.background3d = null;
    s.lighting.posMode = 'simulation';
    s.environmentSettingsToProperties();
    const env = planProperties(h.model).getMap('envCfg')!;
    expect(env.has('background3d')).toBe(false);
    expect(env.getMap('sun')!.has('azimuthDeg')).toBe(false);
  });

  it('logs one warning and keeps its state when the properties declare no environment', () => {
    const h = host();
    const q = quiet();
    const s = new EditorViewSettings(h, () => 0, q.log, () => {});
    s.declarations = [];
    s.environmentSettingsFromProperties();
    expect(s.lighting.sunIntensity).toBe(0.5);
    expect(q.lines).toEqual(["warn environmentSettingsFromProperties: no 'envCfg' field declared in Properties; environment settings cannot be restored"]);
  });

  it('refuses a grid spacing that is not positive', () => {
    const h = host();
    const s = new EditorViewSettings(h, () => 0, quiet().log, () => {});
    s.setGrid(0, 10, false);
    s.setGrid(NaN, 10, false);
    expect(h.grid).toEqual({ x: 10, y: 10, locked: true });
  });
});

describe('fitting the view', () => {
  it('orbits a box from twice its largest size at 30 degrees, keeping the angle', () => {
    const o = fitOrbit({ lower: new Vec3(0, -50, 0), higher: new Vec3(400, 50, 30), isEmpty: false }, 1.25);
    expect(o.pivot).toEqual(new Vec3(200, 0, 15));
    expect(o.distance).toBe(800);
    expect(o.height).toBeCloseTo(800 / Math.sqrt(3), 9);
    expect(o.angle).toBe(1.25);
    // an empty plan shows the page
    expect(fitOrbit({ lower: new Vec3(), higher: new Vec3(), isEmpty: true }, NaN)).toMatchObject({ pivot: new Vec3(105, 148.5, 0), distance: 594, angle: -Math.PI / 2 });
  });

  it('fits the visible plan in the plan view with the margin in canvas pixels, the default extent when empty', () => {
    const model = new Model();
    const editor = new Editor(model, { defaultExtent: { x: 300, y: 200 } });
    const view = new OrthoView(1, { x: 0, y: 0 }, { width: 1000, height: 800 }, 2);
    editor.attachView(view, new RecordingDisplay());
    editor.fitView();
    expect(view.fits.at(-1)!.higher).toEqual(new Vec3(300, 200, 0));
    // 5 CSS pixels on each side at pixel ratio 2: (1000 - 20) / 300
    expect(view.scale()).toBeCloseTo(980 / 300, 9);
  });
});

describe('riding from a stored view', () => {
  it('rides the first drivable element when a follow view names none', () => {
    class Body extends PlacedElement {
      override isDrivable(): boolean {
        return true;
      }
    }
    const model = new Model();
    const a = new PlacedElement();
    const b = new Body();
    const c = new Body();
    model.insertTopLevel([a, b, c], null);
    for (const [i, e] of [a, b, c].entries()) e.id = String(i + 1);
    const editor = new Editor(model);
    editor.attachView(new StubCamera(), new RecordingDisplay());
    editor.restoreViewState(viewStateFromConfig(asMap({ mode: '3d_follow' })));
    expect(editor.viewSettings.rideId).toBe('2');
    editor.restoreViewState(viewStateFromConfig(asMap({ mode: '3d_camera', ride: '3' })));
    expect(editor.viewSettings.rideId).toBe('3');
    expect(editor.viewMode).toBe('3d_camera');
  });
});

describe('writing settings into a plan without properties', () => {
  it('makes the properties outside the history', () => {
    const model = new Model();
    model.addElements([new PlacedElement()]);
    const before = model.current;
    const s = new EditorViewSettings(host(model), () => 0, quiet().log, () => {});
    s.storePlanSettings();
    s.gridSettingsToProperties();
    expect(model.current).toBe(before);
    expect(planProperties(model).getMap('gridCfg')!.getFloat('dx')).toBe(10);
  });
});
