// Refinement of the radial placement by a force simulation (mind map mode).
// Bodies push each other apart within their reach; springs hold related nodes together.

export const ForceLimits = Object.freeze({ rounds: 100, millis: 2000, printMillis: 4000 });

const kMaxChildrenForMidpoint = 12;

// Bodies and springs of the simulation. graph: buildGraph(); S, allowance: from the radial
// placement; squeeze: the 3-D squeeze (1 without 3-D).
export function forceModel(graph, S, allowance, squeeze) {
    const { nodes, n, degree, links } = graph;
    const R = 125 / Math.pow(squeeze > 0 ? squeeze : 1, 0.6);
    const base = R + allowance;
    const sqc = (i) => Math.sqrt(Math.max(0, nodes[i].c || 0));
    const mass = [];
    const reach = [];
    const ends = []; // for midpoint bodies: [a, b]
    for (let i = 0; i < n; i++) {
        mass.push(5 * (1 + 0.1 * degree[i]));
        reach.push(1.5 * S * (base + 10 * sqc(i)));
        ends.push(null);
    }
    const springs = [];
    const midpointOf = new Map();
    for (const l of links) {
        const a = l.source;
        const b = l.target;
        if (a === b) {
            continue;
        }
        const w = Number.isFinite(l.edge.w) ? l.edge.w : 1;
        const pair = a < b ? a * n + b : b * n + a;
        const few = (nodes[a].c || 0) < kMaxChildrenForMidpoint && (nodes[b].c || 0) < kMaxChildrenForMidpoint;
        if (few && !midpointOf.has(pair)) {
            const m = mass.length;
            midpointOf.set(pair, m);
            mass.push(2.5 * (1 + 0.05 * degree[a] + 0.05 * degree[b]));
            reach.push(0.75 * S * (base + 5 * (sqc(a) + sqc(b))));
            ends.push([a, b]);
            springs.push({ a: m, b: a, rest: 0.3333 * S * (base + 10 * sqc(a)), strength: w / 0.5 });
            springs.push({ a: m, b, rest: 0.3333 * S * (base + 10 * sqc(b)), strength: w / 0.5 });
        } else {
            springs.push({ a, b, rest: 1.3332 * S * (base + 10 * sqc(a)), strength: w / 2 });
        }
    }
    return {
        count: mass.length,
        nodeCount: n,
        mass: Float64Array.from(mass),
        reach: Float64Array.from(reach),
        ends,
        springs,
    };
}

// Tuning of the step rule.
const kRepulse = 0.2; // push at zero distance, as a share of the reach
const kSpring = 0.12;
const kDamping = 0.55;

// Runs the simulation on positions x, y (node positions; midpoints start between their ends).
// now(): a clock in ms; deadline in ms after the start. Body 0 stays fixed. Returns the rounds run.
export function runForce(model, x0, y0, options = {}) {
    const count = model.count;
    const n = model.nodeCount;
    const x = new Float64Array(count);
    const y = new Float64Array(count);
    x.set(x0.subarray ? x0.subarray(0, n) : x0.slice(0, n));
    y.set(y0.subarray ? y0.subarray(0, n) : y0.slice(0, n));
    for (let i = n; i < count; i++) {
        const [a, b] = model.ends[i];
        // A small turn off the straight line keeps the midpoint out of its ends' line of force.
        x[i] = (x[a] + x[b]) / 2 + ((i * 7) % 5) - 2;
        y[i] = (y[a] + y[b]) / 2 + ((i * 3) % 5) - 2;
    }
    const vx = new Float64Array(count);
    const vy = new Float64Array(count);
    const fx = new Float64Array(count);
    const fy = new Float64Array(count);
    const { mass, reach, springs } = model;
    const rounds = Math.min(options.rounds ?? ForceLimits.rounds, ForceLimits.rounds);
    const now = options.now || (() => 0);
    const deadline = now() + (options.millis ?? ForceLimits.millis);
    let maxReach = 1;
    for (let i = 0; i < count; i++) {
        maxReach = Math.max(maxReach, reach[i]);
    }
    const grid = makeGrid(count);
    const startAngle = n > 1 ? Math.atan2(y[1] - y[0], x[1] - x[0]) : 0;
    let done = 0;
    for (let round = 0; round < rounds; round++) {
        if (round > 0 && now() >= deadline) {
            break;
        }
        const alpha = 1 - round / rounds;
        fx.fill(0);
        fy.fill(0);
        repel(x, y, mass, reach, maxReach, fx, fy, count, grid);
        for (const s of springs) {
            const dx = x[s.b] - x[s.a];
            const dy = y[s.b] - y[s.a];
            const d = Math.hypot(dx, dy) || 1e-6;
            const f = (kSpring * s.strength * (d - s.rest)) / d;
            fx[s.a] += f * dx * mass[s.b];
            fy[s.a] += f * dy * mass[s.b];
            fx[s.b] -= f * dx * mass[s.a];
            fy[s.b] -= f * dy * mass[s.a];
        }
        const maxStep = 60 * alpha + 2;
        for (let i = 1; i < count; i++) {
            vx[i] = (vx[i] + (fx[i] / mass[i]) * alpha) * kDamping;
            vy[i] = (vy[i] + (fy[i] / mass[i]) * alpha) * kDamping;
            const step = Math.hypot(vx[i], vy[i]);
            if (step > maxStep) {
                vx[i] *= maxStep / step;
                vy[i] *= maxStep / step;
            }
            x[i] += vx[i];
            y[i] += vy[i];
        }
        done = round + 1;
    }
    // Keep the drawing's orientation: the first two bodies keep their starting direction.
    if (n > 1) {
        const turn = startAngle - Math.atan2(y[1] - y[0], x[1] - x[0]);
        const cos = Math.cos(turn);
        const sin = Math.sin(turn);
        for (let i = 1; i < count; i++) {
            const dx = x[i] - x[0];
            const dy = y[i] - y[0];
            x[i] = x[0] + dx * cos - dy * sin;
            y[i] = y[0] + dx * sin + dy * cos;
        }
    }
    return { x: x.subarray(0, n), y: y.subarray(0, n), rounds: done };
}

// Pairs closer than the larger of their reaches push apart, heavier bodies moving less.
// A grid of cells as wide as the largest reach, kept as linked lists in typed arrays hashed by
// cell, makes this near linear for spread-out maps and allocates nothing per round.
function makeGrid(count) {
    let size = 16;
    while (size < count * 2) {
        size *= 2;
    }
    return { size, head: new Int32Array(size), next: new Int32Array(count), cx: new Int32Array(count), cy: new Int32Array(count) };
}

const cellHash = (gx, gy, mask) => (Math.imul(gx, 73856093) ^ Math.imul(gy, 19349663)) & mask;

function repel(x, y, mass, reach, cell, fx, fy, count, grid) {
    const { head, next, cx, cy } = grid;
    const mask = grid.size - 1;
    head.fill(-1);
    for (let i = 0; i < count; i++) {
        const gx = Math.floor(x[i] / cell);
        const gy = Math.floor(y[i] / cell);
        cx[i] = gx;
        cy[i] = gy;
        const h = cellHash(gx, gy, mask);
        next[i] = head[h];
        head[h] = i;
    }
    for (let i = 0; i < count; i++) {
        const xi = x[i];
        const yi = y[i];
        const ri = reach[i];
        const mi = mass[i];
        for (let ox = -1; ox <= 1; ox++) {
            for (let oy = -1; oy <= 1; oy++) {
                const gx = cx[i] + ox;
                const gy = cy[i] + oy;
                for (let j = head[cellHash(gx, gy, mask)]; j >= 0; j = next[j]) {
                    if (j <= i || cx[j] !== gx || cy[j] !== gy) {
                        continue;
                    }
                    const r = ri > reach[j] ? ri : reach[j];
                    let dx = x[j] - xi;
                    let dy = y[j] - yi;
                    let d2 = dx * dx + dy * dy;
                    if (d2 >= r * r) {
                        continue;
                    }
                    if (d2 < 1e-6) {
                        dx = ((i * 13 + j * 7) % 11) - 5 || 1;
                        dy = ((i * 5 + j * 11) % 7) - 3 || 1;
                        d2 = dx * dx + dy * dy;
                    }
                    const d = Math.sqrt(d2);
                    // Strong close by, fading to nothing at the reach.
                    const fade = 1 - d / r;
                    const push = (kRepulse * fade * fade * r) / d;
                    const mj = mass[j];
                    fx[i] -= push * dx * mj;
                    fy[i] -= push * dy * mj;
                    fx[j] += push * dx * mi;
                    fy[j] += push * dy * mi;
                }
            }
        }
    }
}
