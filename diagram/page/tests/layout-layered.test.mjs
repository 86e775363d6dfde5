import { test } from "node:test";
import assert from "node:assert/strict";
import { layeredSteps, layeredLayout, acyclicEdges, rankNodes, isotonicPlace } from "../src/layout-layered.js";

const options = (direction = "TB") => ({ direction, nodeWidth: 125, nodeHeight: 75, nodesep: 25, ranksep: 25, edgesep: 20, edgeWidth: 20, edgeHeight: 20 });
const e = (source, target) => ({ source, target });

// A repeatable pseudo-random sequence (no Math.random in tests).
function lcg(seed) {
    let s = seed >>> 0;
    return () => {
        s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
        return s / 4294967296;
    };
}

// A tree of n nodes, each hanging from one of the 30 before it, plus `extra` links between random
// nodes in either direction (cycles included).
function randomGraph(n, extra, seed) {
    const rnd = lcg(seed);
    const edges = [];
    for (let v = 1; v < n; v++) {
        edges.push(e(Math.max(0, v - 1 - Math.floor(rnd() * 30)), v));
    }
    for (let k = 0; k < extra; k++) {
        edges.push(e(Math.floor(rnd() * n), Math.floor(rnd() * n)));
    }
    return edges;
}

const orient = (a, b, c) => Math.sign((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));

// Crossings of the drawn polylines (centre to centre through the bends), edges with a common
// node not counted.
function drawnCrossings(edges, p) {
    const segs = [];
    edges.forEach((l, k) => {
        if (!p.bends[k]) {
            return;
        }
        const pts = [{ x: p.x[l.source], y: p.y[l.source] }, ...p.bends[k], { x: p.x[l.target], y: p.y[l.target] }];
        for (let j = 0; j + 1 < pts.length; j++) {
            segs.push({ a: pts[j], b: pts[j + 1], s: l.source, t: l.target });
        }
    });
    let count = 0;
    for (let i = 0; i < segs.length; i++) {
        for (let j = i + 1; j < segs.length; j++) {
            const u = segs[i];
            const v = segs[j];
            if (u.s === v.s || u.s === v.t || u.t === v.s || u.t === v.t) {
                continue;
            }
            if (orient(u.a, u.b, v.a) * orient(u.a, u.b, v.b) < 0 && orient(v.a, v.b, u.a) * orient(v.a, v.b, u.b) < 0) {
                count++;
            }
        }
    }
    return count;
}

test("cycles are broken by turning round the edges that close them, self links left out", () => {
    const edges = [e(0, 1), e(1, 2), e(2, 0), e(2, 2), e(0, 2)];
    const dag = acyclicEdges(3, edges);
    assert.deepEqual(Array.from(dag.reversed), [0, 0, 1, 0, 0]);
    assert.equal(dag.from[3], -1);
    const rank = rankNodes(3, dag);
    assert.deepEqual(Array.from(rank), [0, 1, 2]);
});

test("a source far above its only target moves down next to it; ranks start at 0", () => {
    // 0 -> 1 -> 2 -> 3 and 4 -> 3: by longest path 4 would sit on rank 0.
    const edges = [e(0, 1), e(1, 2), e(2, 3), e(4, 3)];
    const rank = rankNodes(5, acyclicEdges(5, edges));
    assert.deepEqual(Array.from(rank), [0, 1, 2, 3, 2]);
});

test("isotonic placement: each node as near its wish as the order and separations allow", () => {
    const cases = [
        // desired, pull, separations, expected
        { desired: [0, 50, 100], pull: [1, 1, 1], sep: [10, 10], want: [0, 50, 100] },
        { desired: [5, 0], pull: [1, 1], sep: [10], want: [-2.5, 7.5] },
        { desired: [0, 0, 0], pull: [1, 1, 1], sep: [10, 10], want: [-10, 0, 10] },
        // A heavy node barely moves; the light one gives way.
        { desired: [10, 0], pull: [9, 1], sep: [20], want: [7, 27] },
        { desired: [100, 0, 200], pull: [1, 1, 1], sep: [30, 30], want: [35, 65, 200] },
    ];
    for (const c of cases) {
        const list = c.desired.map((_, i) => i);
        const pos = new Float64Array(list.length);
        isotonicPlace(list, Float64Array.from(c.sep), Float64Array.from(c.desired), Float64Array.from(c.pull), pos);
        Array.from(pos).forEach((v, i) => assert.ok(Math.abs(v - c.want[i]) < 1e-9, `${JSON.stringify(c)}: got ${Array.from(pos)}`));
    }
});

test("every edge runs down a rank or more, nodes of a rank keep their separation, long edges bend in between", () => {
    for (const [n, extra, seed] of [
        [40, 10, 1],
        [300, 80, 7],
        [1000, 300, 42],
    ]) {
        const edges = randomGraph(n, extra, seed);
        for (const direction of ["TB", "LR"]) {
            const p = layeredLayout(n, edges, options(direction));
            const along = direction === "TB" ? p.y : p.x;
            const across = direction === "TB" ? p.x : p.y;
            const gap = direction === "TB" ? 75 + 25 + 20 : 125 + 25 + 20;
            const minSep = direction === "TB" ? 125 + 25 : 75 + 25;
            const dag = acyclicEdges(n, edges);
            edges.forEach((l, k) => {
                if (l.source === l.target) {
                    assert.equal(p.bends[k], null);
                    return;
                }
                const [a, b] = dag.reversed[k] ? [l.target, l.source] : [l.source, l.target];
                assert.ok(along[b] >= along[a] + gap - 1e-9, `edge ${k} goes up`);
                const span = Math.round((along[b] - along[a]) / gap);
                assert.equal(p.bends[k].length, span - 1, `edge ${k}: one bend per rank in between`);
                const bendAlong = p.bends[k].map((q) => (direction === "TB" ? q.y : q.x));
                const ordered = dag.reversed[k] ? bendAlong.slice().reverse() : bendAlong;
                ordered.forEach((v, j) => assert.ok(Math.abs(v - (along[a] + (j + 1) * gap)) < 1e-9));
            });
            const byRank = new Map();
            for (let v = 0; v < n; v++) {
                assert.ok(Number.isFinite(along[v]) && Number.isFinite(across[v]));
                const r = Math.round(along[v] / gap);
                assert.ok(Math.abs(along[v] - r * gap) < 1e-9);
                byRank.set(r, [...(byRank.get(r) || []), across[v]]);
            }
            for (const list of byRank.values()) {
                list.sort((u, v) => u - v);
                for (let i = 1; i < list.length; i++) {
                    assert.ok(list[i] - list[i - 1] >= minSep - 1e-6, `nodes ${list[i - 1]} and ${list[i]} overlap`);
                }
            }
        }
    }
});

test("trees come out without crossings; crossing cross links are sorted out", () => {
    const tree = randomGraph(400, 0, 3);
    assert.equal(drawnCrossings(tree, layeredLayout(400, tree, options())), 0);
    // Two parents whose children are listed crosswise: 0 -> {2, 3}, 1 -> {4, 5}, then 0 -> 5 and
    // 1 -> 2 added; the best order puts the shared children between the parents.
    const crossed = [e(0, 3), e(1, 4), e(0, 2), e(1, 5), e(0, 5), e(1, 2)];
    const p = layeredLayout(6, crossed, options());
    assert.ok(drawnCrossings(crossed, p) <= 1, "crossings " + drawnCrossings(crossed, p));
});

test("the steps report rising progress up to 1 and end with the same placement as the whole run", () => {
    // Large enough for the phases over the whole graph to yield inside themselves too.
    const n = 5000;
    const edges = randomGraph(n, 1200, 9);
    const steps = layeredSteps(n, edges, options());
    let last = 0;
    let count = 0;
    let r;
    while (!(r = steps.next()).done) {
        assert.ok(r.value >= last && r.value <= 1, `progress ${r.value} after ${last}`);
        last = r.value;
        count++;
    }
    assert.equal(last, 1);
    assert.ok(count > 20, "a few large steps would block the page: " + count);
    const whole = layeredLayout(n, edges, options());
    assert.deepEqual(Array.from(r.value.x), Array.from(whole.x));
    assert.deepEqual(r.value.bends, whole.bends);
});

test("an empty graph and a single node are laid out", () => {
    assert.deepEqual(layeredLayout(0, [], options()), { x: new Float64Array(0), y: new Float64Array(0), bends: [] });
    const one = layeredLayout(1, [e(0, 0)], options("LR"));
    assert.deepEqual([one.x[0], one.y[0], one.bends[0]], [0, 0, null]);
});
