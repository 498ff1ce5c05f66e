// The small route diagram that shows which way a switch is set, seen from
// one of its connectors.

import { RefExt } from './placed';

const f1 = (x: number): string => {
  const r = Math.round(x * 10) / 10;
  return Object.is(r, -0) ? '0' : String(r);
};

/** A 100 × 100 SVG of the routes at a connector, the active one drawn last; null without routes or connector. */
export function switchSettingIcon(e: RefExt, connector: string): string | null {
  const piece = e.piece();
  const c = piece?.connectors.get(connector);
  const routes = e.routes();
  if (!piece || !c || routes.length === 0) return null;
  const at = routes.filter((r) => r.from === connector || r.to === connector);
  if (at.length === 0) return null;
  // Connector frame: y along the inward direction, x to its right.
  const inward = { x: -c.pose.dir.x, y: -c.pose.dir.y };
  const len = Math.hypot(inward.x, inward.y) || 1;
  const iy = { x: inward.x / len, y: inward.y / len };
  const ix = { x: iy.y, y: -iy.x };
  const o = c.pose.position;
  const lines = at.map((r) => {
    const pts = r.path.points;
    const step = Math.max(1, Math.floor(pts.length / 24));
    const picked = pts.filter((_, i) => i % step === 0);
    if (picked[picked.length - 1] !== pts[pts.length - 1]) picked.push(pts[pts.length - 1]);
    return {
      route: r,
      points: picked.map((p) => {
        const dx = p.x - o.x;
        const dy = p.y - o.y;
        return { x: dx * ix.x + dy * ix.y, y: dx * iy.x + dy * iy.y };
      }),
    };
  });
  let mx = 1;
  let my = 1;
  for (const l of lines)
    for (const p of l.points) {
      mx = Math.max(mx, Math.abs(p.x));
      my = Math.max(my, Math.abs(p.y));
    }
  const scale = Math.min(45 / mx, 90 / my);
  const active = e.activeRouteFrom(connector);
  const isActive = (l: (typeof lines)[number]): boolean =>
    !!active &&
    ((l.route.from === active.from && l.route.to === active.to) ||
      (l.route.from === active.to && l.route.to === active.from));
  const poly = (l: (typeof lines)[number], stroke: string, width: number): string =>
    `<polyline points="${l.points.map((p) => f1(50 + p.x * scale) + ',' + f1(95 - p.y * scale)).join(' ')}" fill="none" stroke="${stroke}" stroke-width="${width}" stroke-linecap="round" stroke-linejoin="round"/>`;
  const parts = lines
    .filter((l) => !isActive(l))
    .map((l) => poly(l, 'var(--disabled-foreground-color)', 7));
  for (const l of lines.filter(isActive)) parts.push(poly(l, 'var(--primary-color, #38f)', 9));
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">${parts.join('')}</svg>`;
}

/** The scale the diagram uses for the given largest offsets (each at least 1). */
export function switchIconScale(maxAcross: number, maxAlong: number): number {
  return Math.min(45 / Math.max(1, maxAcross), 90 / Math.max(1, maxAlong));
}
