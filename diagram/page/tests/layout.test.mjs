import { test } from "node:test";
import assert from "node:assert/strict";
import { buildGraph } from "../src/graph.js";
import { radialPlacement, radialSizes, nodeWeights, labelAllowance, scaleOf, placementDistance } from "../src/layout-radial.js";
import { flowGraphOptions, flowPlacement, flowSizes, bendPoints } from "../src/layout-flow.js";
import { forceModel, runForce } from "../src/layout-force.js";
import { finishCoordinates, placeGraph } from "../src/layout.js";
import { Layout } from "../src/props.js";

const node = (i, l, p, c, n = "N" + i) => ({ i, l, p, c, n });
const edge = (r, f, t, l = "", extra = {}) => ({ r, f, t, l, s: "", w: 1, n: 0, c: 1, ...extra });

// Root 1 with three children (2, 3, 4); 2 has two children (5, 6).
function star() {
    const nodes = [node(1, 0, -1, 3), node(2, 1, 0, 2), node(3, 1, 0, 0), node(4, 1, 0, 0), node(5, 2, 1, 0), node(6, 2, 1, 0)];
    const edges = [edge(1, 1, 2), edge(2, 1, 3), edge(3, 1, 4), edge(4, 2, 5), edge(5, 2, 6)];
    return buildGraph(nodes, edges);
}

test("degrees count both edge ends; grandchildren count through the parent", () => {
    const g = star();
    assert.deepEqual(Array.from(g.degree), [4, 4, 2, 2, 2, 2]);
    assert.deepEqual(Array.from(g.grandchildren), [2, 0, 0, 0, 0, 0]);
});

test("weights spread the degrees of all nodes but the root over 0..1", () => {
    assert.deepEqual(Array.from(nodeWeights(star())), [1, 1, 0, 0, 0, 0]);
    const flat = buildGraph([node(1, 0, -1, 2), node(2, 1, 0, 0), node(3, 1, 0, 0)], [edge(1, 1, 2), edge(2, 1, 3)]);
    // All non-root degrees equal: G is 1 and every weight 0.
    assert.deepEqual(Array.from(nodeWeights(flat)).slice(1), [0, 0]);
});

test("label allowance is 5 x the mean label length, with 9 per end showing a picture", () => {
    const g = buildGraph([node(1, 0, -1, 1), node(2, 1, 0, 0)], [edge(1, 1, 2, "abcd", { s: "xy" })]);
    assert.equal(labelAllowance(g, () => false), 20);
    assert.equal(labelAllowance(g, (k) => k === 1), 5 * (4 + 9));
    assert.equal(labelAllowance(buildGraph([node(1, 0, -1, 0)], []), () => true), 0);
});

test("scale grows with the edge count up to 1.2 above 0.8", () => {
    for (const [stretch, edges, want] of [[1, 0, 0.8], [1, 75, 1.3], [1, 150, 1.8], [1, 180, 2], [1, 900, 2], [2, 75, 2.6]]) {
        assert.ok(Math.abs(scaleOf(stretch, edges) - want) < 1e-12, `${stretch} ${edges}`);
    }
});

test("placement distance follows the children counts of parent and child", () => {
    assert.equal(placementDistance(100, 0, 0), 100);
    assert.ok(Math.abs(placementDistance(100, 4, 4) - 100 * (1 + 0.025 * 8 + 0.1 * 16 / 8)) < 1e-9);
});

test("level 1 starts at 1.1 pi and shares the circle by the children counts", () => {
    const g = star();
    const r = radialPlacement(g, { stretch: 1 });
    const S = 0.8 + 5 / 150;
    const D = 150 * S;
    assert.equal(r.D, D);
    // c(root) + u(root) = 3 + 2; h(A) = pi (1 + c(A)) / 5.
    const h2 = (Math.PI * 3) / 5;
    const h3 = Math.PI / 5;
    const a2 = 1.1 * Math.PI + h2;
    const a3 = a2 + h2 + h3;
    const a4 = a3 + h3 + h3;
    const cases = [
        [1, a2, placementDistance(D, 3, 2)],
        [2, a3, placementDistance(D, 3, 0)],
        [3, a4, placementDistance(D, 3, 0)],
    ];
    for (const [k, angle, dist] of cases) {
        assert.equal(r.x[k], Math.round(dist * Math.cos(angle)), "x of node " + k);
        assert.equal(r.y[k], Math.round(dist * Math.sin(angle)), "y of node " + k);
    }
});

test("deeper levels fan out around the direction grandparent to parent", () => {
    const g = star();
    const r = radialPlacement(g, { stretch: 1 });
    const W = Math.PI * Math.min(1, (2 + 0 + 1) / 18);
    const base = Math.atan2(r.y[1] - r.y[0], r.x[1] - r.x[0]);
    const h = (W * 1) / 2;
    const dist = placementDistance(r.D, 2, 0);
    const want = [base - W + h, base - W + 3 * h];
    [4, 5].forEach((k, j) => {
        assert.equal(r.x[k], r.x[1] + Math.round(dist * Math.cos(want[j])));
        assert.equal(r.y[k], r.y[1] + Math.round(dist * Math.sin(want[j])));
    });
});

test("mind map sizes: the root is fixed, others grow with their weight, long names narrow", () => {
    const long = "x".repeat(520);
    const g = buildGraph([node(1, 0, -1, 2, long), node(2, 1, 0, 0, "kurz"), node(3, 1, 0, 1, "y".repeat(270)), node(4, 2, 2, 0)], [edge(1, 1, 2), edge(2, 1, 3), edge(3, 3, 4)]);
    const w = nodeWeights(g);
    for (const zoom of [1, 1.5, 0.5]) {
        const s = radialSizes(g, w, zoom);
        const k0 = 1 + 500 / 500;
        assert.equal(s.radius[0], Math.round(18 * zoom));
        assert.equal(s.labelWidth[0], Math.round((250 * zoom) / k0));
        assert.equal(s.boxWidth[0], Math.round(250 * zoom));
        for (let i = 1; i < 4; i++) {
            const k = 1 + Math.max(0, g.nodes[i].n.length - 20) / 500;
            assert.equal(s.radius[i], Math.round((6 + 10 * w[i]) * zoom));
            assert.equal(s.labelWidth[i], Math.round((125 * Math.sqrt(1 + w[i]) * zoom) / k));
            assert.equal(s.boxWidth[i], Math.round(150 * Math.sqrt(1 + w[i]) * zoom));
        }
    }
});

test("flowchart parameters: separations by stretch squared, fixed node and edge sizes", () => {
    assert.deepEqual(flowGraphOptions("TB", 2), { rankdir: "TB", nodesep: 100, ranksep: 100, edgesep: 20, marginx: 0, marginy: 0 });
    const g = buildGraph([node(1, 0, -1, 1, "a".repeat(70)), node(2, 1, 0, 0)], [edge(1, 1, 2)]);
    const s = flowSizes(g, 2);
    assert.deepEqual([s.radius[0], s.labelWidth[0], s.boxWidth[0]], [24, Math.round(350 / 1.1), 400]);
    assert.deepEqual([s.radius[1], s.labelWidth[1], s.boxWidth[1]], [24, 350, 400]);
});

test("flowcharts run downwards or to the right and leave out self links", () => {
    const g = buildGraph([node(1, 0, -1, 2), node(2, 1, 0, 0), node(3, 1, 0, 0)], [edge(1, 1, 2), edge(2, 1, 3), edge(3, 2, 2)]);
    const down = flowPlacement(g, "TB", 1);
    assert.ok(down.y[1] > down.y[0] && down.y[2] > down.y[0]);
    assert.equal(down.y[1], down.y[2]);
    assert.equal(down.bends[2], null);
    const right = flowPlacement(g, "LR", 1);
    assert.ok(right.x[1] > right.x[0]);
    // Rank separation 25 plus the node size along the direction.
    assert.equal(down.y[1] - down.y[0], 75 + 25 + 20);
});

test("bend points drop the ends and points on a straight line", () => {
    const pts = [{ x: 0, y: 0 }, { x: 0, y: 10 }, { x: 0, y: 20 }, { x: 10, y: 30 }, { x: 20, y: 40 }, { x: 20, y: 60 }, { x: 20, y: 80 }];
    assert.deepEqual(bendPoints(pts), [{ x: 0, y: 20 }, { x: 20, y: 40 }]);
    assert.deepEqual(bendPoints([{ x: 0, y: 0 }, { x: 5, y: 5 }]), []);
});

test("force model: midpoint bodies for edges between small nodes, direct springs otherwise", () => {
    const nodes = [node(1, 0, -1, 13), node(2, 1, 0, 0), node(3, 1, 0, 0)];
    for (let k = 4; k <= 15; k++) {
        nodes.push(node(k, 1, 0, 0));
    }
    const edges = [edge(1, 2, 3, "", { w: 0.25 }), edge(2, 2, 3, "", { w: 1 }), edge(3, 1, 2), edge(4, 3, 3)];
    const g = buildGraph(nodes, edges);
    const S = 1;
    const m = forceModel(g, S, 10, 1);
    // One midpoint (2-3); the parallel edge and the edge from the big root are direct springs.
    assert.equal(m.count, g.n + 1);
    const mid = g.n;
    assert.deepEqual(m.ends[mid], [1, 2]);
    assert.ok(Math.abs(m.mass[mid] - 2.5 * (1 + 0.05 * g.degree[1] + 0.05 * g.degree[2])) < 1e-12);
    assert.ok(Math.abs(m.reach[mid] - 0.75 * S * (125 + 10)) < 1e-9);
    assert.ok(Math.abs(m.mass[1] - 5 * (1 + 0.1 * g.degree[1])) < 1e-12);
    assert.ok(Math.abs(m.reach[0] - 1.5 * S * (135 + 10 * Math.sqrt(13))) < 1e-9);
    const toMid = m.springs.filter((s) => s.a === mid);
    assert.deepEqual(toMid.map((s) => s.strength), [0.5, 0.5]);
    assert.ok(Math.abs(toMid[0].rest - 0.3333 * 135) < 1e-9);
    const direct = m.springs.filter((s) => s.a !== mid);
    assert.deepEqual(direct.map((s) => [s.a, s.b, s.strength]), [[1, 2, 0.5], [0, 1, 0.5]]);
    assert.ok(Math.abs(direct[1].rest - 1.3332 * (135 + 10 * Math.sqrt(13))) < 1e-9);
    // The 3-D squeeze enlarges R.
    assert.ok(forceModel(g, S, 10, 0.5).reach[1] > m.reach[1]);
});

test("the simulation runs at most 100 rounds and stops at its time bound", () => {
    const g = star();
    const r = radialPlacement(g, { stretch: 1 });
    const m = forceModel(g, r.S, r.allowance, 1);
    assert.equal(runForce(m, r.x, r.y, {}).rounds, 100);
    let clock = 0;
    const res = runForce(m, r.x, r.y, { now: () => (clock += 300), millis: 2000 });
    assert.ok(res.rounds >= 5 && res.rounds <= 7, "rounds " + res.rounds);
    assert.equal(res.x[0], r.x[0]);
    assert.equal(res.y[0], r.y[0]);
    const before = Math.atan2(r.y[1] - r.y[0], r.x[1] - r.x[0]);
    const after = Math.atan2(res.y[1] - res.y[0], res.x[1] - res.x[0]);
    assert.ok(Math.abs(before - after) < 1e-9);
});

test("coordinates: zoom, squeeze and margins give the drawing's size", () => {
    const raw = { x: Float64Array.from([0, 100, -50]), y: Float64Array.from([0, 40, -20]), bends: [[{ x: 200, y: 0 }]] };
    const c = finishCoordinates(raw, 2, 0.5);
    assert.equal(c.width, (200 + 50) * 2 + 2 * 300);
    assert.equal(c.height, (40 + 20) * 1 + 2 * 250);
    assert.equal(c.x[2], 300);
    assert.equal(c.y[2], 250);
    assert.deepEqual(c.bends[0][0], { x: 300 + 500, y: 250 + 20 });
});

test("mind map and flowchart modes all place every node", () => {
    const g = star();
    for (const mode of [Layout.MindMap, Layout.MindMapDraft, Layout.FlowDown, Layout.FlowRight]) {
        const raw = placeGraph(g, { mode, stretch: 1 });
        assert.equal(raw.x.length, g.n);
        assert.ok(Array.from(raw.x).every(Number.isFinite) && Array.from(raw.y).every(Number.isFinite));
    }
});
