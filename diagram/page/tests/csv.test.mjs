import { test } from "node:test";
import assert from "node:assert/strict";
import Papa from "papaparse";
import { readRecords, columnMap, planImport, chunkImport, rewriteChunk, collectIds, emptyIdMaps, exportRows, separatorOf } from "../src/csv.js";
import { strings } from "../src/strings.js";

test("columns come from a header, or from the width of a plain list", () => {
    assert.deepEqual(columnMap([["Element", "Verbindung", "Zielelement", "Zielkategorie"]]).map, { item: 0, relation: 1, target: 2, targetCategory: 3 });
    assert.deepEqual(columnMap([["a"], ["b"]]), { map: { item: 0 }, header: false });
    assert.deepEqual(columnMap([["a", "b"], ["c"]]).map, { item: 0, target: 1 });
    assert.deepEqual(columnMap([["a", "liebt", "b"]]).map, { item: 0, relation: 1, target: 2 });
    const recs = readRecords([["Item", "Category", "Relation", "Target"], ["Anna", "Person", "kennt", "Ben"], ["", "", "", ""], ["Cleo", "Person", "", ""]]);
    assert.equal(recs.length, 2);
    assert.deepEqual(recs[0].from, { name: "Anna", category: "Person", description: "", link: "", note: "" });
    assert.equal(recs[1].to, null);
});

test("the plan reuses existing categories, items and relations and numbers new ones below -1", () => {
    const all = {
        it: [{ ti: 4, tn: "Person" }],
        rt: [{ tr: 9, tn: "kennt" }],
        i: [{ i: 100, ti: 4, n: "Anna" }, { i: 101, ti: -1, n: "Ort" }],
        r: [{ r: 500, tr: 9, f: 100, t: 101 }],
    };
    const rows = [
        ["Element", "Kategorie", "Beschreibung", "Verbindung", "Verbindungskategorie", "Zielelement", "Zielkategorie"],
        ["anna", "PERSON", "neu beschrieben", "wohnt in", "kennt", "Ort", ""],
        ["Ben", "Person", "", "", "Freund", "Anna", "Person"],
        ["Ben", "Person", "zweite Zeile", "", "", "Neustadt", "Stadt"],
    ];
    const plan = planImport(readRecords(rows), all);
    assert.deepEqual(plan.it, [{ ti: -2, tn: "Stadt", tp: "" }]);
    assert.deepEqual(plan.rt, [{ tr: -2, tn: "Freund" }]);
    assert.deepEqual(plan.items.map((i) => [i.i, i.ti, i.n, i.d]), [
        [100, 4, "anna", "neu beschrieben"],
        [101, -1, "Ort", ""],
        [-2, 4, "Ben", "zweite Zeile"],
        [-3, -2, "Neustadt", ""],
    ]);
    assert.deepEqual(plan.relations.map((r) => [r.r, r.f, r.t, r.tr, r.n]), [
        [500, 100, 101, 9, "wohnt in"],
        [-1, -2, 100, -2, ""],
        [-1, -2, -3, -1, ""],
    ]);
});

test("chunks of 100 items: flags on the first and last, templates first, relations with their later item", () => {
    const items = Array.from({ length: 250 }, (_, k) => ({ i: -2 - k, ti: -2, n: "n" + k, d: "", u: "", a: "" }));
    const plan = { it: [{ ti: -2, tn: "T", tp: "" }], rt: [{ tr: -2, tn: "R" }], items, relations: [{ r: -1, f: -2, t: -3, tr: -2 }, { r: -1, f: -2, t: -251, tr: -1 }, { r: -1, f: -150, t: 7, tr: -1 }] };
    const chunks = chunkImport(plan);
    assert.deepEqual(chunks.map((c) => [c.i.length, c.f, c.l, c.it.length, c.rt.length, c.r.length]), [
        [100, 1, 0, 1, 1, 1],
        [100, 0, 0, 0, 0, 1],
        [50, 0, 1, 0, 0, 1],
    ]);
    const single = chunkImport({ it: [], rt: [], items: [], relations: [] });
    assert.deepEqual([single.length, single[0].f, single[0].l], [1, 1, 1]);
});

test("later chunks take the ids that earlier answers reported", () => {
    const maps = emptyIdMaps();
    collectIds(maps, { u: -1, tit: { "-2": 40 }, trt: { "-2": 41 }, ti: { "-2": 1000, "-3": 1001, "5": 5 } });
    const chunk = { f: 0, l: 1, u: -1, it: [], rt: [], i: [{ i: -4, ti: -2, n: "x" }, { i: -5, ti: -3, n: "y" }], r: [{ r: -1, f: -2, t: -4, tr: -2 }, { r: -1, f: 8, t: -3, tr: -1 }] };
    const out = rewriteChunk(chunk, maps, -1);
    assert.deepEqual(out.i.map((i) => [i.i, i.ti]), [[-4, 40], [-5, -3]]);
    assert.deepEqual(out.r.map((r) => [r.f, r.t, r.tr]), [[1000, -4, 41], [8, 1001, -1]]);
    assert.equal(chunk.r[0].f, -2, "the chunk itself is left as it was");
});

test("export groups rows by item category, categories with more relations first", () => {
    const t = strings("de");
    const all = {
        it: [{ ti: 1, tn: "Person" }, { ti: 2, tn: "Ort" }, { ti: 3, tn: "Leer" }],
        rt: [{ tr: 7, tn: "wohnt" }],
        i: [
            { i: 1, ti: 2, n: "Lindau", d: "am See" },
            { i: 2, ti: 1, n: "Berta", d: "" },
            { i: 3, ti: 1, n: "Anna", d: "Chefin" },
            { i: 4, ti: 3, n: "Allein", d: "nichts" },
        ],
        r: [
            { r: 1, tr: 7, f: 3, t: 1, n: "wohnt in" },
            { r: 2, tr: -1, f: 2, t: 3, n: "kennt" },
        ],
    };
    const rows = exportRows(all, { id: 1, rn: 1 }, t.cols, "");
    assert.deepEqual(rows, [
        ["Element", "Kategorie", "Beschreibung", "Verbindung", "Verbindungskategorie", "Zielelement", "Zielkategorie", "Zielbeschreibung"],
        ["Anna", "Person", "Chefin", "wohnt in", "wohnt", "Lindau", "Ort", "am See"],
        ["Berta", "Person", "", "kennt", "", "Anna", "Person", ""],
        ["Allein", "Leer", "nichts", "", "", "", "", ""],
    ]);
    const text = Papa.unparse(rows, { quotes: false, delimiter: separatorOf("", "de"), newline: "\r\n" });
    assert.ok(text.startsWith("Element;Kategorie;Beschreibung;"));
    assert.equal(text.split("\r\n").length, 4);
    // The export reads back as the same items and relations.
    const back = readRecords(Papa.parse(text).data);
    assert.deepEqual(back.map((r) => [r.from.name, r.relation.name, r.to && r.to.name]), [["Anna", "wohnt in", "Lindau"], ["Berta", "kennt", "Anna"], ["Allein", "", null]]);
});

test("separators: semicolon in German, comma otherwise, tab on request", () => {
    assert.deepEqual([separatorOf("", "de"), separatorOf("", "en"), separatorOf("tab", "de"), separatorOf(",", "de")], [";", ",", "\t", ","]);
});
