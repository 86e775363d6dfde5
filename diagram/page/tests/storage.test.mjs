import { test } from "node:test";
import assert from "node:assert/strict";
import { visit, step, loadHistory, saveHistory, currentHistoryItem, loadFilter, saveFilter, emptyHistory, kHistoryMax } from "../src/history.js";
import { htmlToText, utf8ToBase64, splitDataUrl, escapeHtml } from "../src/text.js";
import { plainName, shapeKey } from "../src/graph.js";

function memoryStorage() {
    const m = new Map();
    return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), map: m };
}

test("history: visiting cuts off the forward part; stepping stays inside", () => {
    let h = emptyHistory();
    for (const id of [1, 2, 3]) {
        h = visit(h, id);
    }
    assert.deepEqual(h, { items: [1, 2, 3], pos: 2 });
    h = step(h, -1);
    h = step(h, -1);
    assert.equal(currentHistoryItem(h), 1);
    assert.equal(step(h, -1), null);
    h = visit(h, 9);
    assert.deepEqual(h, { items: [1, 9], pos: 1 });
    assert.equal(visit(h, 9), h, "the item at the position is not added again");
    let long = emptyHistory();
    for (let k = 0; k < kHistoryMax + 5; k++) {
        long = visit(long, k);
    }
    assert.equal(long.items.length, kHistoryMax);
    assert.equal(currentHistoryItem(long), kHistoryMax + 4);
});

test("history and category filter are kept per database under their storage keys", () => {
    const s = memoryStorage();
    saveHistory(s, "ABC", { items: [4, 5], pos: 0 });
    saveFilter(s, "ABC", { items: [1], itemTemplates: [2], relations: [3], relationTemplates: [4] });
    assert.deepEqual([...s.map.keys()].sort(), ["db_ABC_filter", "db_ABC_history"]);
    assert.deepEqual(loadHistory(s, "ABC"), { items: [4, 5], pos: 0 });
    assert.equal(currentHistoryItem(loadHistory(s, "OTHER")), -1);
    // Only the category lists outlive the session.
    assert.deepEqual(loadFilter(s, "ABC"), { items: [], itemTemplates: [2], relations: [], relationTemplates: [4] });
    s.setItem("db_X_history", "{broken");
    assert.deepEqual(loadHistory(s, "X"), emptyHistory());
    assert.deepEqual(loadHistory(s, ""), emptyHistory());
    saveHistory(s, "", { items: [1], pos: 0 });
    assert.equal(s.map.has("db__history"), false);
});

test("note text: block ends and breaks become line breaks, scripts and tags go", () => {
    const html = "<h2>Ziel</h2><p>Eins &amp; zwei<br>drei</p><script>alert(1)</script><ul><li>a</li><li>b</li></ul><p></p><p></p><p>Ende</p>";
    assert.equal(htmlToText(html), "Ziel\nEins & zwei\ndrei\n• a\n• b\n\nEnde");
    assert.equal(htmlToText(""), "");
});

test("names stored as HTML are shown as their text", () => {
    assert.equal(plainName("<html><b>Wichtig</b>&nbsp;Hinweis<br>zwei"), "Wichtig Hinweis zwei");
    assert.equal(plainName("a <b> c"), "a <b> c");
    assert.equal(escapeHtml('<a href="x">'), "&lt;a href=&quot;x&quot;&gt;");
});

test("UTF-8 text to Base64, data addresses split", () => {
    assert.equal(utf8ToBase64("Grüße;"), Buffer.from("Grüße;", "utf8").toString("base64"));
    assert.deepEqual(splitDataUrl("data:image/jpeg;base64,AAAA"), { mime: "image/jpeg", type: "jpg", data: "AAAA" });
    assert.equal(splitDataUrl("data:text/plain,abc"), null);
});

test("the layout key changes with any node or edge, not with other answer content", () => {
    const nodes = [{ i: 1 }, { i: 2 }];
    const edges = [{ r: 5, f: 1, t: 2 }];
    assert.equal(shapeKey(nodes, edges), shapeKey([{ i: 1, n: "x" }, { i: 2 }], [{ r: 5, f: 1, t: 2, l: "y" }]));
    assert.notEqual(shapeKey(nodes, edges), shapeKey([{ i: 2 }, { i: 1 }], edges));
    assert.notEqual(shapeKey(nodes, edges), shapeKey(nodes, [{ r: 5, f: 2, t: 1 }]));
});
