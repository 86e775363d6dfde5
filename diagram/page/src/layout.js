// Turns a "map" answer into positions and sizes: the layout of the chosen mode, then zoom,
// 3-D squeeze and the drawing's extent.
import { buildGraph } from "./graph.js";
import { Layout } from "./props.js";
import { radialPlacement, radialSizes, nodeWeights } from "./layout-radial.js";
import { forceModel, runForce, ForceLimits } from "./layout-force.js";
import { flowSteps, flowSizes } from "./layout-flow.js";

export const SQUEEZE_3D = 0.5;

export function marginsOf(zoom) {
    return { x: 150 * zoom, y: 125 * zoom };
}

// Raw placement (before zoom). options: {mode, stretch, squeeze, printMode, hasPicture, now}.
export function placeGraph(graph, options) {
    const steps = placeSteps(graph, options);
    for (;;) {
        const r = steps.next();
        if (r.done) {
            return r.value;
        }
    }
}

// The same as a generator that yields its progress (0 to 1) between steps, for a caller that
// spreads the work over several tasks. The mind maps run in one step: their force simulation has
// its own time bound.
export function* placeSteps(graph, options) {
    const mode = options.mode;
    if (mode === Layout.FlowDown || mode === Layout.FlowRight) {
        const flow = yield* flowSteps(graph, mode === Layout.FlowDown ? "TB" : "LR", options.stretch || 1);
        return { x: flow.x, y: flow.y, bends: flow.bends, rounds: 0 };
    }
    const radial = radialPlacement(graph, options);
    let x = radial.x;
    let y = radial.y;
    let rounds = 0;
    if (mode === Layout.MindMap && graph.n > 1) {
        const model = forceModel(graph, radial.S, radial.allowance, options.squeeze || 1);
        const result = runForce(model, x, y, {
            now: options.now,
            millis: options.printMode ? ForceLimits.printMillis : ForceLimits.millis,
        });
        x = Float64Array.from(result.x);
        y = Float64Array.from(result.y);
        rounds = result.rounds;
    }
    return { x, y, bends: graph.links.map(() => []), rounds };
}

export function sizesOf(graph, mode, zoom) {
    if (mode === Layout.FlowDown || mode === Layout.FlowRight) {
        return flowSizes(graph, zoom);
    }
    return radialSizes(graph, nodeWeights(graph), zoom);
}

// Pixel coordinates: raw × zoom (vertical × squeeze), moved so the extent starts at the margins.
// Returns {x, y, bends, width, height}.
export function finishCoordinates(raw, zoom, squeeze) {
    const n = raw.x.length;
    const sy = zoom * (squeeze || 1);
    const x = new Float64Array(n);
    const y = new Float64Array(n);
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    const extend = (px, py) => {
        minX = Math.min(minX, px);
        maxX = Math.max(maxX, px);
        minY = Math.min(minY, py);
        maxY = Math.max(maxY, py);
    };
    for (let i = 0; i < n; i++) {
        x[i] = raw.x[i] * zoom;
        y[i] = raw.y[i] * sy;
        extend(x[i], y[i]);
    }
    const bends = raw.bends.map((list) => (list ? list.map((p) => ({ x: p.x * zoom, y: p.y * sy })) : null));
    for (const list of bends) {
        for (const p of list || []) {
            extend(p.x, p.y);
        }
    }
    if (n === 0) {
        minX = maxX = minY = maxY = 0;
    }
    const m = marginsOf(zoom);
    const dx = m.x - minX;
    const dy = m.y - minY;
    for (let i = 0; i < n; i++) {
        x[i] += dx;
        y[i] += dy;
    }
    for (const list of bends) {
        for (const p of list || []) {
            p.x += dx;
            p.y += dy;
        }
    }
    return { x, y, bends, width: maxX - minX + 2 * m.x, height: maxY - minY + 2 * m.y };
}

export function layoutAnswer(answer, options) {
    const graph = buildGraph(answer.i || [], answer.r || []);
    const raw = placeGraph(graph, options);
    return { graph, raw };
}
