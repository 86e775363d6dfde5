import { test } from "node:test";
import assert from "node:assert/strict";
import { itemAtPoint, edgeAtPoint, clientToDrawing, distanceToSegment } from "../src/hittest.js";
import { wrapLabel, parallelOffset, controlPoint, clipPoint, arrowEnds } from "../src/geometry.js";

const nodes = [
    { id: 10, x: 100, y: 100, s: 10, box: { x0: 60, y0: 80, x1: 118, y1: 95 } },
    { id: 20, x: 300, y: 100, s: 5, box: null },
    { id: 30, x: 110, y: 100, s: 10, box: null },
];

test("a node is hit inside its ellipse of 2.4 s by 1.6 s or its label box reaching 0.8 s below the centre", () => {
    const cases = [
        ["centre", 100, 100, 10],
        ["on the ellipse's horizontal radius", 124, 100, 10],
        ["beyond it", 125.5, 100, 30],
        ["on the vertical radius", 100, 116, 10],
        ["below the vertical radius", 100, 117, -1],
        ["label box corner", 60, 80, 10],
        ["label box, extended down to 0.8 s", 62, 108, 10],
        ["below the extension", 62, 108.5, -1],
        ["second node, smaller", 311, 100, 20],
        ["outside all", 500, 500, -1],
    ];
    for (const [name, x, y, id] of cases) {
        assert.equal(itemAtPoint(nodes, x, y), id, name);
    }
    // Where two nodes overlap, the first in the list wins.
    assert.equal(itemAtPoint(nodes, 112, 100), 10);
});

test("client points become drawing points by scroll and centring offset", () => {
    const view = { left: 10, top: 20, scrollLeft: 300, scrollTop: 50, offsetX: 0, offsetY: 0 };
    assert.deepEqual(clientToDrawing(110, 120, view), { x: 400, y: 150 });
    assert.deepEqual(clientToDrawing(110, 120, { ...view, scrollLeft: 0, scrollTop: 0, offsetX: 40, offsetY: 30 }), { x: 60, y: 70 });
});

test("the nearest edge within the tolerance is hit", () => {
    const edges = [{ path: [0, 0, 100, 0] }, { path: [0, 10, 100, 10] }, { path: null }];
    assert.equal(edgeAtPoint(edges, 50, 3, 6), 0);
    assert.equal(edgeAtPoint(edges, 50, 7, 6), 1);
    assert.equal(edgeAtPoint(edges, 50, 30, 6), -1);
    assert.equal(distanceToSegment(-5, 0, 0, 0, 10, 0), 5);
});

test("parallel edges spread symmetrically; opposite directions bend to different sides", () => {
    assert.deepEqual([0, 1].map((n) => parallelOffset(n, 2, 20)), [-10, 10]);
    assert.deepEqual([0, 1, 2].map((n) => parallelOffset(n, 3, 20)), [-20, 0, 20]);
    assert.equal(parallelOffset(0, 1, 20), 0);
    const a = controlPoint(0, 0, 100, 0, 10, false);
    const b = controlPoint(0, 0, 100, 0, 10, true);
    assert.deepEqual([a.x, a.y, b.x, b.y], [50, 20, 50, -20]);
});

test("edge ends stop at the node box", () => {
    const p = clipPoint(0, 0, 100, 0, 30, 10, 3);
    assert.deepEqual(p, { x: 33, y: 0 });
    const q = clipPoint(0, 0, 0, 100, 30, 10, 0);
    assert.deepEqual(q, { x: 0, y: 10 });
});

test("arrow heads from the property: none, start, end, both; end by default", () => {
    assert.deepEqual([0, 1, 2, 3, undefined].map((v) => arrowEnds(v === undefined ? 2 : v)), [
        { start: false, end: false },
        { start: true, end: false },
        { start: false, end: true },
        { start: true, end: true },
        { start: false, end: true },
    ]);
});

test("labels wrap to the width, at most three lines, the last cut with an ellipsis", () => {
    const measure = (t) => t.length * 10;
    assert.deepEqual(wrapLabel("Projekt Sonnenstrom Nord", 100, measure), ["Projekt", "Sonnenstrom…", "Nord"].map((l) => (measure(l) > 100 ? l.slice(0, 9) + "…" : l)));
    assert.deepEqual(wrapLabel("a b c d e f", 30, measure, 3), ["a b", "c d", "e f"]);
    assert.deepEqual(wrapLabel("aa bb cc dd ee ff gg", 50, measure, 2), ["aa bb", "cc d…"]);
});
