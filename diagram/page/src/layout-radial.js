// Radial placement of a "map" answer around its root (mind map modes).
import { nameLength } from "./graph.js";

// Label allowance y: 5 × the mean label length, with 9 for each edge end that shows a picture.
export function labelAllowance(graph, hasPicture) {
    const links = graph.links;
    if (links.length === 0) {
        return 0;
    }
    let sum = 0;
    for (const l of links) {
        sum += Math.max((l.edge.l || "").length, (l.edge.s || "").length);
        if (hasPicture(l.source)) {
            sum += 9;
        }
        if (hasPicture(l.target)) {
            sum += 9;
        }
    }
    return (5 * sum) / links.length;
}

export function scaleOf(stretch, edgeCount) {
    return stretch * (0.8 + Math.min(1.2, edgeCount / 150));
}

// Weights 0..1 from the degrees of all nodes but the root.
export function nodeWeights(graph) {
    const n = graph.n;
    const w = new Float64Array(n);
    if (n < 2) {
        return w;
    }
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = 1; i < n; i++) {
        lo = Math.min(lo, graph.degree[i]);
        hi = Math.max(hi, graph.degree[i]);
    }
    const g = hi !== lo ? 1 / (hi - lo) : 1;
    for (let i = 0; i < n; i++) {
        w[i] = Math.max(0, (graph.degree[i] - lo) * g);
    }
    w[0] = Math.min(1, w[0]);
    return w;
}

export function placementDistance(D, cP, cA) {
    const both = cP + cA;
    return D * (1 + 0.025 * both + (both > 0 ? (0.1 * cP * cA) / both : 0));
}

// Node sizes for the mind map modes, in pixels at the given zoom.
export function radialSizes(graph, weights, zoom) {
    const n = graph.n;
    const radius = new Float64Array(n);
    const labelWidth = new Float64Array(n);
    const boxWidth = new Float64Array(n);
    for (let i = 0; i < n; i++) {
        const k = 1 + Math.max(0, nameLength(graph.nodes[i].n) - 20) / 500;
        if (i === 0) {
            radius[i] = Math.round(18 * zoom);
            labelWidth[i] = Math.round((250 * zoom) / k);
            boxWidth[i] = Math.round(250 * zoom);
        } else {
            const grow = Math.sqrt(1 + weights[i]);
            radius[i] = Math.round((6 + 10 * weights[i]) * zoom);
            labelWidth[i] = Math.round((125 * grow * zoom) / k);
            boxWidth[i] = Math.round(150 * grow * zoom);
        }
    }
    return { radius, labelWidth, boxWidth };
}

// Positions before zoom. Returns {x, y, S, y: allowance, D, angle} where angle[i] is the
// absolute direction in which node i was placed from its parent.
export function radialPlacement(graph, options) {
    const { nodes, n } = graph;
    const stretch = options.stretch || 1;
    const allowance = labelAllowance(graph, options.hasPicture || (() => false));
    const S = scaleOf(stretch, graph.links.length);
    const D = 150 * S + allowance;
    const x = new Float64Array(n);
    const y = new Float64Array(n);
    const angleOut = new Float64Array(n);
    const c = (i) => Math.max(0, nodes[i].c || 0);
    const u = (i) => graph.grandchildren[i];
    const place = (a, p, abs) => {
        const dist = placementDistance(D, c(p), c(a));
        x[a] = x[p] + Math.round(dist * Math.cos(abs));
        y[a] = y[p] + Math.round(dist * Math.sin(abs));
        angleOut[a] = abs;
    };
    let angle = 1.1 * Math.PI;
    const rootShare = Math.max(1e-9, c(0) + u(0));
    let prevParent = -1;
    let spread = 0;
    for (let a = 1; a < n; a++) {
        const p = nodes[a].p;
        if (p < 0 || p >= a) {
            // A node without a usable parent stays at the root.
            continue;
        }
        if (p === 0) {
            const h = (Math.PI * (1 + c(a))) / rootShare;
            angle += h;
            place(a, 0, angle);
            angle += h;
            continue;
        }
        if (p !== prevParent) {
            prevParent = p;
            spread = Math.PI * Math.min(1, (c(p) + 0.25 * u(p) + 1) / 18);
            angle = -spread;
        }
        const gp = nodes[p].p;
        const base = gp >= 0 ? Math.atan2(y[p] - y[gp], x[p] - x[gp]) : 0;
        const h = (spread * (1 + c(a))) / Math.max(1e-9, c(p) + u(p));
        angle += h;
        place(a, p, base + angle);
        angle += h;
    }
    return { x, y, S, allowance, D, angle: angleOut };
}
