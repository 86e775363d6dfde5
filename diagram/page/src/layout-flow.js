// Flowchart layouts (top to bottom, left to right) by dagre.
import dagre from "dagre";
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

// Positions before zoom and bend points per link (null for a self link).
export function flowPlacement(graph, direction, stretch) {
    const g = new dagre.graphlib.Graph({ multigraph: true });
    g.setGraph(flowGraphOptions(direction, stretch));
    g.setDefaultEdgeLabel(() => ({}));
    for (let i = 0; i < graph.n; i++) {
        g.setNode(String(i), { width: FlowNode.width, height: FlowNode.height });
    }
    graph.links.forEach((l, k) => {
        if (l.source !== l.target) {
            g.setEdge(String(l.source), String(l.target), { width: FlowEdge.width, height: FlowEdge.height, labelpos: "c" }, String(k));
        }
    });
    dagre.layout(g);
    const x = new Float64Array(graph.n);
    const y = new Float64Array(graph.n);
    for (let i = 0; i < graph.n; i++) {
        const node = g.node(String(i));
        x[i] = node.x;
        y[i] = node.y;
    }
    const bends = graph.links.map((l, k) => {
        if (l.source === l.target) {
            return null;
        }
        const e = g.edge(String(l.source), String(l.target), String(k));
        return e && e.points ? bendPoints(e.points) : [];
    });
    return { x, y, bends };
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
