// The gap-closing solver: short chains of straights and curves from one
// open track end to another, in the plan projection. Fewest-piece tables
// over quantised lengths and turn angles keep the search to a window of
// cells; arrangements of up to three arcs are tried within a time budget.

export interface Vec2Like {
  x: number;
  y: number;
}
export interface Pose2 {
  position: Vec2Like;
  /** Unit direction. */
  dir: Vec2Like;
}

export interface StockItem {
  /** Module name, "/", piece id. */
  id: string;
  /** Route length in mm. */
  length: number;
  /** 1/radius for a curve turning left from its entry, 0 for a straight. */
  curvature: number;
}

export interface SolutionPiece {
  item: StockItem;
  reversed: boolean;
}

export interface GapSolution {
  pieces: SolutionPiece[];
  positionError: number;
  angleError: number;
}

export const GAP_POSITION_TOLERANCE = 3;
export const GAP_ANGLE_TOLERANCE = 0.02;
export const GAP_TIME_BUDGET_MS = 400;
export const GAP_MAX_RESULTS = 8;
const UNREACHABLE = 32767;
const CHECKS_PER_CLOCK = 256;
/** Chains ranked in full before the rest are looked at. */
const RANKED_FIRST = 256;

// ---------------------------------------------------------------- tables

/** Fewest pieces for each quantised sum of values. */
export class PieceCountTable {
  readonly units: number[];
  readonly count: Int16Array;
  readonly exact: Float64Array;
  readonly back: Int32Array;
  largestCountReached = 0;

  constructor(
    readonly values: readonly number[],
    readonly quantum: number,
    largestSum: number,
    readonly largestCount: number,
  ) {
    this.units = values.map((v) => Math.max(1, Math.round(v / quantum)));
    const n = Math.max(1, Math.ceil(largestSum / quantum) + 1);
    this.count = new Int16Array(n).fill(UNREACHABLE);
    this.exact = new Float64Array(n);
    this.back = new Int32Array(n).fill(-1);
    this.count[0] = 0;
    for (let i = 1; i < n; i++) {
      for (let p = 0; p < this.units.length; p++) {
        const j = i - this.units[p];
        if (j < 0 || this.count[j] >= largestCount) continue;
        if (this.count[j] + 1 < this.count[i]) {
          this.count[i] = this.count[j] + 1;
          this.exact[i] = this.exact[j] + values[p];
          this.back[i] = p;
        }
      }
      if (this.count[i] !== UNREACHABLE && this.count[i] > this.largestCountReached)
        this.largestCountReached = this.count[i];
    }
  }
  get size(): number {
    return this.count.length;
  }
  reachable(i: number): boolean {
    return i >= 0 && i < this.count.length && this.count[i] !== UNREACHABLE;
  }
  /** The piece indices of a cell, last added first. */
  backtrack(i: number): number[] {
    const out: number[] = [];
    let c = i;
    while (c > 0) {
      const p = this.back[c];
      if (p < 0) break;
      out.push(p);
      c -= this.units[p];
    }
    return out;
  }
  /** Reachable cells whose exact sum lies within tolerance of a value: fewest pieces first, then nearest. */
  near(value: number, tolerance: number, limit: number): number[] {
    const centre = Math.round(value / this.quantum);
    const w = Math.ceil(tolerance / this.quantum) + Math.ceil(this.largestCount / 2);
    const out: number[] = [];
    const lo = Math.max(0, centre - w);
    const hi = Math.min(this.count.length - 1, centre + w);
    for (let i = lo; i <= hi; i++)
      if (this.count[i] !== UNREACHABLE && Math.abs(this.exact[i] - value) <= tolerance)
        out.push(i);
    out.sort(
      (a, b) =>
        this.count[a] - this.count[b] ||
        Math.abs(this.exact[a] - value) - Math.abs(this.exact[b] - value),
    );
    return out.slice(0, limit);
  }
}

// ---------------------------------------------------------------- motion

const cross = (a: Vec2Like, b: Vec2Like): number => a.x * b.y - a.y * b.x;
const dot = (a: Vec2Like, b: Vec2Like): number => a.x * b.x + a.y * b.y;
const rotate = (v: Vec2Like, a: number): Vec2Like => ({
  x: v.x * Math.cos(a) - v.y * Math.sin(a),
  y: v.x * Math.sin(a) + v.y * Math.cos(a),
});
const norm = (v: Vec2Like): Vec2Like => {
  const l = Math.hypot(v.x, v.y) || 1;
  return { x: v.x / l, y: v.y / l };
};
function wrap(a: number): number {
  let x = a % (2 * Math.PI);
  if (x > Math.PI) x -= 2 * Math.PI;
  if (x < -Math.PI) x += 2 * Math.PI;
  return x;
}

/** A straight of length s moves the pose by s along its direction. */
export function moveStraight(p: Pose2, s: number): Pose2 {
  return { position: { x: p.position.x + p.dir.x * s, y: p.position.y + p.dir.y * s }, dir: p.dir };
}
/** An arc of radius r and signed turn a: the chord in the direction turned by a/2, then the turn. */
export function moveArc(p: Pose2, r: number, a: number): Pose2 {
  const chord = 2 * r * Math.sin(Math.abs(a) / 2);
  const d = rotate(p.dir, a / 2);
  return {
    position: { x: p.position.x + d.x * chord, y: p.position.y + d.y * chord },
    dir: rotate(p.dir, a),
  };
}
/** Moves a pose along one stock piece (a reversed curve turns right). */
export function movePiece(p: Pose2, piece: SolutionPiece): Pose2 {
  if (piece.item.curvature === 0) return moveStraight(p, piece.item.length);
  const angle = piece.item.length * piece.item.curvature * (piece.reversed ? -1 : 1);
  return moveArc(p, 1 / piece.item.curvature, angle);
}

// ---------------------------------------------------------------- solver

interface CurveGroup {
  curvature: number;
  radius: number;
  members: StockItem[];
  table: PieceCountTable;
}
interface ArcChoice {
  group: number;
  cell: number;
  angle: number;
}
interface Found {
  straightCells: number[];
  arcs: ArcChoice[];
  count: number;
  positionError: number;
  angleError: number;
}

class DeadlineReached extends Error {}

export interface GapSolverOptions {
  /** Milliseconds; injected in tests. */
  now?: () => number;
  budgetMs?: number;
}

export class GapSolver {
  private readonly straights: StockItem[];
  private readonly groups: CurveGroup[] = [];
  private readonly straightTable: PieceCountTable;
  private readonly targetDir: Vec2Like;
  private readonly turn: number;
  private readonly now: () => number;
  private readonly budget: number;
  private deadline = 0;
  private checks = 0;
  private found = new Map<string, Found>();
  private started = 0;
  /** Milliseconds from the start of the last run to its first accepted chain, and to the chain that ranked best; null when none. */
  firstFoundMs: number | null = null;
  bestFoundMs: number | null = null;
  private bestSoFar: Found | null = null;

  constructor(
    readonly from: Pose2,
    readonly target: Pose2,
    readonly stock: readonly StockItem[],
    options: GapSolverOptions = {},
  ) {
    this.now = options.now ?? (() => performance.now());
    this.budget = options.budgetMs ?? GAP_TIME_BUDGET_MS;
    this.targetDir = norm({ x: -target.dir.x, y: -target.dir.y });
    this.turn = Math.atan2(
      cross(norm(from.dir), this.targetDir),
      dot(norm(from.dir), this.targetDir),
    );
    this.straights = stock.filter((s) => s.curvature === 0 && s.length > 0);
    const byRadius = new Map<string, StockItem[]>();
    for (const s of stock) {
      if (s.curvature === 0 || !(s.length > 0) || !Number.isFinite(s.curvature)) continue;
      // Curvatures group by the radius to a hundredth of a millimetre.
      const key = (1 / Math.abs(s.curvature)).toFixed(2);
      const list = byRadius.get(key) ?? [];
      list.push(s.curvature < 0 ? { ...s, curvature: -s.curvature } : s);
      byRadius.set(key, list);
    }
    for (const members of byRadius.values()) {
      const curvature = members[0].curvature;
      this.groups.push({
        curvature,
        radius: 1 / curvature,
        members,
        table: new PieceCountTable(
          members.map((m) => m.length * m.curvature),
          0.02 / 16,
          2 * Math.PI,
          16,
        ),
      });
    }
    const dist = Math.hypot(
      target.position.x - from.position.x,
      target.position.y - from.position.y,
    );
    const maxR = this.groups.reduce((m, g) => Math.max(m, g.radius), 0);
    const longest = Math.max(1, ...this.straights.map((s) => s.length));
    const L = 2 * dist + 4 * maxR + longest;
    this.straightTable = new PieceCountTable(
      this.straights.map((s) => s.length),
      3 / 16,
      L,
      Math.ceil(L / longest) + 8,
    );
  }

  run(): GapSolution[] {
    this.started = this.now();
    this.deadline = this.started + this.budget;
    this.checks = 0;
    this.found.clear();
    this.firstFoundMs = this.bestFoundMs = null;
    this.bestSoFar = null;
    try {
      this.tryArrangement([], 0);
      for (const a of this.singleArcs(this.turn)) this.tryArrangement([a], 0);
      const firstPi = this.firstArcs(Math.PI);
      for (const a of firstPi)
        for (const b of this.singleArcs(this.turn - a.angle)) this.tryArrangement([a, b], 2);
      const firstHalf = this.firstArcs(Math.PI / 2);
      for (const a of firstHalf)
        for (const b of firstHalf)
          for (const c of this.singleArcs(this.turn - a.angle - b.angle))
            this.tryArrangement([a, b, c], 1);
    } catch (e) {
      if (!(e instanceof DeadlineReached)) throw e;
    }
    return this.results();
  }

  private singleArcs(t: number): ArcChoice[] {
    const w = wrap(t);
    const out: ArcChoice[] = [];
    this.groups.forEach((g, gi) => {
      const [cell] = g.table.near(Math.abs(w), GAP_ANGLE_TOLERANCE, 1);
      if (cell !== undefined && cell > 0)
        out.push({ group: gi, cell, angle: Math.sign(w) * g.table.exact[cell] });
    });
    return out;
  }

  private firstArcsCache = new Map<number, ArcChoice[]>();
  private firstArcs(limit: number): ArcChoice[] {
    const cached = this.firstArcsCache.get(limit);
    if (cached) return cached;
    const out: (ArcChoice & { count: number })[] = [];
    this.groups.forEach((g, gi) => {
      const best = new Map<number, number>();
      for (let i = 1; i < g.table.size; i++) {
        if (!g.table.reachable(i) || g.table.exact[i] > limit) continue;
        const bucket = Math.round(g.table.exact[i] / 0.01);
        const b = best.get(bucket);
        if (b === undefined || g.table.count[i] < g.table.count[b]) best.set(bucket, i);
      }
      for (const cell of best.values()) {
        const a = g.table.exact[cell];
        const count = g.table.count[cell];
        out.push({ group: gi, cell, angle: a, count }, { group: gi, cell, angle: -a, count });
      }
    });
    out.sort((x, y) => x.count - y.count);
    this.firstArcsCache.set(limit, out);
    return out;
  }

  private freeCells = new Map<number, number[]>();
  /** Straight cells of at most n pieces, the empty cell included. */
  private cellsUpTo(n: number): number[] {
    let list = this.freeCells.get(n);
    if (!list) {
      list = [];
      const t = this.straightTable;
      for (let i = 0; i < t.size; i++) if (t.count[i] <= n) list.push(i);
      this.freeCells.set(n, list);
    }
    return list;
  }

  private tryArrangement(arcs: ArcChoice[], freeMax: number): void {
    let pose: Pose2 = { position: this.from.position, dir: norm(this.from.dir) };
    const dirs: Vec2Like[] = [pose.dir];
    for (const a of arcs) {
      pose = moveArc(pose, this.groups[a.group].radius, a.angle);
      dirs.push(pose.dir);
    }
    const d = {
      x: this.target.position.x - pose.position.x,
      y: this.target.position.y - pose.position.y,
    };
    const T = this.straightTable;
    if (arcs.length === 0) {
      const u = dirs[0];
      if (Math.abs(cross(u, d)) > GAP_POSITION_TOLERANCE) return;
      for (const c of T.near(dot(u, d), GAP_POSITION_TOLERANCE, 3)) this.check([c], arcs);
      return;
    }
    let bi = -1;
    let bj = -1;
    let best = -1;
    for (let i = 0; i < dirs.length; i++)
      for (let j = i + 1; j < dirs.length; j++) {
        const c = Math.abs(cross(dirs[i], dirs[j]));
        if (c > best) {
          best = c;
          bi = i;
          bj = j;
        }
      }
    if (best < 0.05) return;
    const free = dirs.map((_, k) => k).filter((k) => k !== bi && k !== bj);
    const cells = new Array<number>(dirs.length).fill(0);
    const ui = dirs[bi];
    const uj = dirs[bj];
    const det = cross(ui, uj);
    const recurse = (f: number, rx: number, ry: number): void => {
      if (f < free.length) {
        const k = free[f];
        for (const c of this.cellsUpTo(freeMax)) {
          cells[k] = c;
          const e = T.exact[c];
          recurse(f + 1, rx - e * dirs[k].x, ry - e * dirs[k].y);
        }
        return;
      }
      // Most leaves lead to no check at all, so the clock is read here too.
      this.tick();
      const r = { x: rx, y: ry };
      const li = cross(r, uj) / det;
      const lj = cross(ui, r) / det;
      if (li < -GAP_POSITION_TOLERANCE || lj < -GAP_POSITION_TOLERANCE) return;
      for (const ci of T.near(li, GAP_POSITION_TOLERANCE, 3))
        for (const cj of T.near(lj, GAP_POSITION_TOLERANCE, 3)) {
          cells[bi] = ci;
          cells[bj] = cj;
          this.check(cells.slice(), arcs);
        }
    };
    recurse(0, d.x, d.y);
  }

  /** Ends the search once the budget is spent (the clock read every CHECKS_PER_CLOCK calls). */
  private tick(): void {
    if (++this.checks % CHECKS_PER_CLOCK === 0 && this.now() >= this.deadline)
      throw new DeadlineReached();
  }

  private check(straightCells: number[], arcs: ArcChoice[]): void {
    this.tick();
    const T = this.straightTable;
    let pose: Pose2 = { position: this.from.position, dir: norm(this.from.dir) };
    let count = 0;
    for (let k = 0; k < straightCells.length; k++) {
      pose = moveStraight(pose, T.exact[straightCells[k]]);
      count += T.count[straightCells[k]];
      if (k < arcs.length) {
        const a = arcs[k];
        pose = moveArc(pose, this.groups[a.group].radius, a.angle);
        count += this.groups[a.group].table.count[a.cell];
      }
    }
    const positionError = Math.hypot(
      pose.position.x - this.target.position.x,
      pose.position.y - this.target.position.y,
    );
    const angleError = Math.abs(
      Math.atan2(cross(pose.dir, this.targetDir), dot(pose.dir, this.targetDir)),
    );
    if (positionError > GAP_POSITION_TOLERANCE || angleError > GAP_ANGLE_TOLERANCE) return;
    const key =
      straightCells.join(',') +
      '|' +
      arcs.map((a) => a.group + ':' + a.cell + ':' + Math.sign(a.angle)).join(',');
    if (this.found.has(key)) return;
    const f: Found = { straightCells, arcs: arcs.slice(), count, positionError, angleError };
    this.found.set(key, f);
    const t = this.now() - this.started;
    this.firstFoundMs ??= t;
    const score = (x: Found): number =>
      x.count * 1e6 + x.positionError / GAP_POSITION_TOLERANCE + x.angleError / GAP_ANGLE_TOLERANCE;
    if (!this.bestSoFar || score(f) < score(this.bestSoFar)) {
      this.bestSoFar = f;
      this.bestFoundMs = t;
    }
  }

  private results(): GapSolution[] {
    const all = [...this.found.values()];
    // Fewest pieces first, then the smaller error; the error part stays below 2, so one number orders both.
    const keys = new Float64Array(all.length);
    all.forEach((f, i) => {
      keys[i] = f.count * 1e6 + f.positionError / GAP_POSITION_TOLERANCE + f.angleError / GAP_ANGLE_TOLERANCE;
    });
    // A search that ran to its deadline holds tens of thousands of chains; only the best few
    // are ranked in full, the rest only when those hold too few distinct solutions.
    const sorted = keys.slice().sort();
    let take = RANKED_FIRST;
    for (;;) {
      const limit = take >= sorted.length ? Infinity : sorted[take];
      const picked: number[] = [];
      for (let i = 0; i < all.length; i++) if (keys[i] <= limit) picked.push(i);
      picked.sort((a, b) => keys[a] - keys[b]);
      const out: GapSolution[] = [];
      const signatures = new Set<string>();
      for (const i of picked) {
        const f = all[i];
        const pieces = this.expand(f);
        const sig = runSignature(pieces);
        if (signatures.has(sig)) continue;
        signatures.add(sig);
        out.push({ pieces, positionError: f.positionError, angleError: f.angleError });
        if (out.length >= GAP_MAX_RESULTS) break;
      }
      if (out.length >= GAP_MAX_RESULTS || limit === Infinity) return out;
      take *= 8;
    }
  }

  private expand(f: Found): SolutionPiece[] {
    const pieces: SolutionPiece[] = [];
    for (let k = 0; k < f.straightCells.length; k++) {
      for (const p of this.straightTable.backtrack(f.straightCells[k]))
        pieces.push({ item: this.straights[p], reversed: false });
      if (k < f.arcs.length) {
        const a = f.arcs[k];
        const g = this.groups[a.group];
        for (const p of g.table.backtrack(a.cell))
          pieces.push({ item: g.members[p], reversed: a.angle < 0 });
      }
    }
    return sortRuns(pieces);
  }
}

function sameRun(a: SolutionPiece, b: SolutionPiece): boolean {
  return a.item.curvature === b.item.curvature && a.reversed === b.reversed;
}

/** Within each run of equal curvature and direction: longest first, then by id. */
function sortRuns(pieces: SolutionPiece[]): SolutionPiece[] {
  const out: SolutionPiece[] = [];
  let i = 0;
  while (i < pieces.length) {
    let j = i + 1;
    while (j < pieces.length && sameRun(pieces[i], pieces[j])) j++;
    const run = pieces
      .slice(i, j)
      .sort(
        (a, b) =>
          b.item.length - a.item.length ||
          (a.item.id < b.item.id ? -1 : a.item.id > b.item.id ? 1 : 0),
      );
    out.push(...run);
    i = j;
  }
  return out;
}

/** For each run: curvature, "~" when reversed, ":" and its total length to two decimals; runs joined by ",". */
export function runSignature(pieces: readonly SolutionPiece[]): string {
  const parts: string[] = [];
  let i = 0;
  while (i < pieces.length) {
    let j = i;
    let len = 0;
    while (j < pieces.length && sameRun(pieces[i], pieces[j])) len += pieces[j++].item.length;
    parts.push(pieces[i].item.curvature + (pieces[i].reversed ? '~' : '') + ':' + len.toFixed(2));
    i = j;
  }
  return parts.join(',');
}
