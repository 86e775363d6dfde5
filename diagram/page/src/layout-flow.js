// Flowchart layouts (top to bottom, left to right): the layered layout with the flowchart's
// node and edge sizes.
import { layeredSteps } from "./layout-layered.js";
import { nameLength } from "./graph.js";

export const FlowNode = Object.freeze({ width: 125, height: 75 });
export const FlowEdge = Object.freeze({ width: 20, height: 20, edgesep: 20 });

export function flowGraphOptions(direction, stretch) {
    const sep = 25 * stretch * stretch;
    return { rankdir: direction, nodesep: sep, ranksep: sep, edgesep: FlowEdge.edgesep, marginx: 0, marginy: 0 };
}

// Drops the end points and every point on a straight line between its neighbours.
export function bendPoints(points) {
    const inner = points.slice(1, -1);
    if (inner.length < 1) {
        return [];
    }
    const full = points;
    const kept = [];
    for (let k = 1; k < full.length - 1; k++) {
        const a = full[k - 1];
        const b = full[k];
        const c = full[k + 1];
        const cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (Math.abs(cross) > 1e-6) {
            kept.push({ x: b.x, y: b.y });
        }
    }
    return kept;
}

// Positions before zoom and bend points per link (null for a self link), as a generator of
// progress (see layout-layered.js); flowPlacement runs it at once.
export function* flowSteps(graph, direction, stretch) {
    const o = flowGraphOptions(direction, stretch);
    const edges = graph.links.map((l) => ({ source: l.source, target: l.target }));
    const placed = yield* layeredSteps(graph.n, edges, {
        direction,
        nodeWidth: FlowNode.width,
        nodeHeight: FlowNode.height,
        nodesep: o.nodesep,
        ranksep: o.ranksep,
        edgesep: o.edgesep,
        edgeWidth: FlowEdge.width,
        edgeHeight: FlowEdge.height,
    });
    const { x, y } = placed;
    const bends = placed.bends.map((chain, k) => {
        if (!chain) {
            return null;
        }
        const l = graph.links[k];
        return bendPoints([{ x: x[l.source], y: y[l.source] }, ...chain, { x: x[l.target], y: y[l.target] }]);
    });
    return { x, y, bends };
}

export function flowPlacement(graph, direction, stretch) {
    const steps = flowSteps(graph, direction, stretch);
    for (;;) {
        const r = steps.next();
        if (r.done) {
            return r.value;
        }
    }
}

export function flowSizes(graph, zoom) {
    const n = graph.n;
    const radius = new Float64Array(n);
    const labelWidth = new Float64Array(n);
    const boxWidth = new Float64Array(n);
    for (let i = 0; i < n; i++) {
        radius[i] = Math.round(12 * zoom);
        labelWidth[i] = Math.round((175 * zoom) / (1 + Math.max(0, nameLength(graph.nodes[i].n) - 20) / 500));
        boxWidth[i] = Math.round(200 * zoom);
    }
    return { radius, labelWidth, boxWidth };
}
