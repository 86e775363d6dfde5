// Flowchart layouts side by side: the page's layered layout and dagre alone (the library the
// page used before) on the same maps of the fake host's generated knowledge base. Per size and
// direction: CPU time, edge crossings (segments of the drawn polylines, node centre to node
// centre through the bend points, edges sharing a node not counted) and the drawing's extent
// across and along the direction.
//   node bench/page/flow-quality.mjs [--sizes 100,500,2000,10000] [--dagre-max 2000]
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const page = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "diagram", "page");
const dagre = createRequire(path.join(page, "package.json"))("dagre");
const { buildGraph } = await import(path.join(page, "src", "graph.js"));
const { flowPlacement, flowGraphOptions, bendPoints, FlowNode, FlowEdge } = await import(path.join(page, "src", "layout-flow.js"));
const { FakeKb } = await import(path.join(page, "tests", "fake", "kb.mjs"));
const { makeGenerated } = await import(path.join(page, "tests", "fake", "fixture.mjs"));

const arg = (name, dflt) => {
    const k = process.argv.indexOf(name);
    return k >= 0 ? process.argv[k + 1] : dflt;
};
const sizes = arg("--sizes", "100,500,2000,10000").split(",").map(Number);
const dagreMax = Number(arg("--dagre-max", 2000));

// The page's former flowchart placement, as it was.
function dagrePlacement(graph, direction, stretch) {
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
        x[i] = g.node(String(i)).x;
        y[i] = g.node(String(i)).y;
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

function segmentsOf(graph, p) {
    const segs = [];
    graph.links.forEach((l, k) => {
        if (!p.bends[k]) {
            return;
        }
        const pts = [{ x: p.x[l.source], y: p.y[l.source] }, ...p.bends[k], { x: p.x[l.target], y: p.y[l.target] }];
        for (let j = 0; j + 1 < pts.length; j++) {
            const a = pts[j];
            const b = pts[j + 1];
            segs.push({ a, b, s: l.source, t: l.target, minX: Math.min(a.x, b.x), maxX: Math.max(a.x, b.x), minY: Math.min(a.y, b.y), maxY: Math.max(a.y, b.y) });
        }
    });
    return segs;
}

const orient = (a, b, c) => Math.sign((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));

function crossings(graph, p) {
    const segs = segmentsOf(graph, p).sort((u, v) => u.minY - v.minY);
    let count = 0;
    for (let i = 0; i < segs.length; i++) {
        const u = segs[i];
        for (let j = i + 1; j < segs.length && segs[j].minY < u.maxY; j++) {
            const v = segs[j];
            if (v.maxX <= u.minX || v.minX >= u.maxX || u.s === v.s || u.s === v.t || u.t === v.s || u.t === v.t) {
                continue;
            }
            if (orient(u.a, u.b, v.a) * orient(u.a, u.b, v.b) < 0 && orient(v.a, v.b, u.a) * orient(v.a, v.b, u.b) < 0) {
                count++;
            }
        }
    }
    return count;
}

function extent(graph, p, direction) {
    let x0 = Infinity;
    let x1 = -Infinity;
    let y0 = Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < graph.n; i++) {
        x0 = Math.min(x0, p.x[i] - FlowNode.width / 2);
        x1 = Math.max(x1, p.x[i] + FlowNode.width / 2);
        y0 = Math.min(y0, p.y[i] - FlowNode.height / 2);
        y1 = Math.max(y1, p.y[i] + FlowNode.height / 2);
    }
    for (const list of p.bends) {
        for (const b of list || []) {
            x0 = Math.min(x0, b.x);
            x1 = Math.max(x1, b.x);
            y0 = Math.min(y0, b.y);
            y1 = Math.max(y1, b.y);
        }
    }
    return direction === "TB" ? { across: x1 - x0, along: y1 - y0 } : { across: y1 - y0, along: x1 - x0 };
}

function timed(fn) {
    const before = process.cpuUsage();
    const result = fn();
    const used = process.cpuUsage(before);
    return { result, ms: (used.user + used.system) / 1000 };
}

// One knowledge base for every size, so that a size is the same map in every run; --generate N
// makes the knowledge base of bench.mjs and layout-cpu.mjs (N = largest size + 100) instead.
// --family deep: a tree whose nodes hang from one of the 30 before them (deep, not broad) with a
// quarter as many cross links in either direction, cycles included.
const kb = new FakeKb(makeGenerated(Number(arg("--generate", Math.max(10000, ...sizes) + 100))));
const family = arg("--family", "map");

function lcg(seed) {
    let s = seed >>> 0;
    return () => {
        s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
        return s / 4294967296;
    };
}

function deepGraph(n) {
    const rnd = lcg(n);
    const links = [];
    for (let v = 1; v < n; v++) {
        links.push({ source: Math.max(0, v - 1 - Math.floor(rnd() * 30)), target: v });
    }
    for (let k = 0; k < n / 4; k++) {
        links.push({ source: Math.floor(rnd() * n), target: Math.floor(rnd() * n) });
    }
    return { n, nodes: Array.from({ length: n }, (_, i) => ({ i, n: "N" + i })), links };
}
console.log("| nodes | edges | direction | layout | CPU ms | crossings | across px | along px |");
console.log("|---:|---:|---|---|---:|---:|---:|---:|");
for (const n of sizes) {
    const graph = family === "deep" ? deepGraph(n) : (() => {
        const answer = kb.map({ id: 1, maxitems: n, crosslinks: 1 });
        return buildGraph(answer.i, answer.r);
    })();
    for (const direction of ["TB", "LR"]) {
        const rows = [["layered", () => flowPlacement(graph, direction, 1)]];
        if (n <= dagreMax) {
            rows.push(["dagre", () => dagrePlacement(graph, direction, 1)]);
        }
        for (const [name, run] of rows) {
            // Best of 3 for the quick ones; dagre on large maps runs once.
            let best = null;
            const runs = name === "dagre" && n >= 2000 ? 1 : 3;
            for (let r = 0; r < runs; r++) {
                const t = timed(run);
                if (!best || t.ms < best.ms) {
                    best = t;
                }
            }
            const e = extent(graph, best.result, direction);
            console.log(`| ${graph.n} | ${graph.links.length} | ${direction} | ${name} | ${best.ms.toFixed(0)} | ${crossings(graph, best.result)} | ${e.across.toFixed(0)} | ${e.along.toFixed(0)} |`);
        }
    }
}
