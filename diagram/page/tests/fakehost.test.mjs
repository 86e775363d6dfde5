// The fake host stands in for the desktop host in the end-to-end tests; these cases keep its
// answers true to the host's formats.
import { test } from "node:test";
import assert from "node:assert/strict";
import { FakeKb } from "./fake/kb.mjs";
import { dispatch } from "./fake/actions.mjs";
import { makeFixture, makeEmpty } from "./fake/fixture.mjs";
import { answerText } from "./fakehost.mjs";

const fresh = () => new FakeKb(makeFixture());

test("map: empty base, missing root, one node, parallel edges, back names, cross links", () => {
    const empty = new FakeKb(makeEmpty()).map({ id: 5 });
    assert.deepEqual([empty.i, empty.r, empty.a, empty.n, empty.d, empty.l], [[], [], null, 0, -1, 0]);
    const kb = fresh();
    assert.equal(kb.map({ id: 999 }).i[0].i, 1, "a missing root takes the first item");
    const one = kb.map({ id: 1, maxitems: 1 });
    assert.equal(one.i.length, 1);
    assert.equal(one.i[0].mr, 16, "every neighbour counts as more, excluded ones too");
    const full = kb.map({ id: 2, crosslinks: 1 });
    const pair = full.r.filter((e) => e.f === 2 && e.t === 5);
    assert.deepEqual(pair.map((e) => [e.n, e.c, e.l]), [[0, 2, "arbeitet bei"], [1, 2, "berät"]]);
    const led = full.r.find((e) => e.r === 1);
    assert.deepEqual([led.f, led.t, led.l, led.w], [2, 1, "leitet", 1]);
    const fromRoot = kb.map({ id: 1 }).r.find((e) => e.r === 1);
    assert.deepEqual([fromRoot.f, fromRoot.t, fromRoot.l], [1, 2, "wird geleitet von"], "an incoming relation with a back name runs from the explored node");
    const off = kb.map({ id: 1, crosslinks: 0 });
    const on = kb.map({ id: 1, crosslinks: 1 });
    assert.ok(on.r.length > off.r.length);
    assert.ok(on.r.some((e) => e.w === 0.25));
});

test("map: exclusions count as hidden, the text note is sent only when it differs", () => {
    const kb = fresh();
    const ex = kb.map({ id: 1, excluderelationtemplateids: "[4]" });
    assert.equal(ex.i[0].hr, 5);
    assert.equal(ex.r.some((e) => e.tr === 4), false);
    assert.equal(typeof kb.map({ id: 1, textnoterecordid: -1 }).a.h, "string");
    assert.deepEqual(kb.map({ id: 1, textnoterecordid: 1 }).a, { r: 1, h: null });
    assert.equal(kb.map({ id: 1, updatetextnote: 0 }).a, null);
    kb.db.diagramProps.dp = '{"ml":1}';
    const shallow = kb.map({ id: 1, maxlevel: -1 });
    assert.equal(shallow.p, '{"ml":1}');
    assert.ok(shallow.i.every((n) => n.l <= 1));
});

test("request texts that are not JSON objects answer the empty text; unknown actions null", () => {
    const kb = fresh();
    assert.equal(answerText(kb, ""), "");
    assert.equal(answerText(kb, "[1]"), "");
    assert.equal(answerText(kb, "{}"), "null");
    assert.equal(answerText(kb, '{"action":"nothing"}'), "null");
});

test("changes make undo steps that undo and redo", () => {
    const kb = fresh();
    dispatch(kb, { action: "updateitem", id: 3, itemname: "Jonas K." });
    dispatch(kb, { action: "updateitem", id: 3, itemname: "Jonas K." });
    assert.deepEqual(kb.undo.map((u) => u.description), ["Elementname ändern"], "an unchanged name records nothing");
    assert.equal(dispatch(kb, { action: "undoredo", undo: 1, steps: 1 }), "");
    assert.equal(kb.item(3).name, "Jonas Keller");
    dispatch(kb, { action: "undoredo", undo: 0, steps: 1 });
    assert.equal(kb.item(3).name, "Jonas K.");
    assert.deepEqual(dispatch(kb, { action: "updateitem", id: 3, textnoterecordid: -2 }), { a: -2 });
    const created = dispatch(kb, { action: "newrelation", idfrom: 3, idto: -1, nameto: "speich" });
    assert.equal(created.i, 12, "the typed name finds the item");
});
