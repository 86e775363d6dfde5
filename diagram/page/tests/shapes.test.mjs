import { test } from "node:test";
import assert from "node:assert/strict";
import { linkIcon, SHAPE_FACTORS, shapeOf, widthFactor, nodeTags, stripInPageSuffix, isInPageLink } from "../src/shapes.js";

test("link icons: the first row whose text occurs wins, in any case, without the in-page suffix", () => {
    const cases = [
        ["file:///a/Bericht.DOCX", 0, [0, 77, 153]],
        ["x.xls", 2, [2, 99, 26]],
        ["folien.ppt", 4, [205, 63, 44]],
        ["notes.one", 6, [129, 55, 134]],
        ["https://example.org/a.pdf", 10, [225, 8, 8]],
        ["/srv/archiv.KDB§if", 18, [53, 91, 233]],
        ["bild.jpeg", 16, [254, 128, 1]],
        ["scan.PNG", 16, [254, 128, 1]],
        ["mailto://a@b.c", 12, [24, 116, 196]],
        ["file:///srv/ordner", 14, [0, 159, 45]],
        ["HTTPS://example.org", 8, [29, 85, 164]],
        ["http://example.org/bericht.xls", 2, [2, 99, 26]],
        ["C:/daten", 14, [0, 159, 45]],
        ["https://example.org/page§if", 8, [29, 85, 164]],
    ];
    for (const [url, index, rgb] of cases) {
        assert.deepEqual(linkIcon(url), { index, highlight: index + 1, rgb }, url);
    }
    assert.equal(linkIcon(""), null);
    // The suffix itself is not a document ending: "x.pdf§if" is a PDF.
    assert.equal(linkIcon("x.pdf§if").index, 10);
});

test("in-page links end with the suffix, which is not part of the address", () => {
    assert.equal(isInPageLink("a.pdf§if"), true);
    assert.equal(isInPageLink("a.pdf"), false);
    assert.equal(stripInPageSuffix("a.pdf§if"), "a.pdf");
    assert.equal(stripInPageSuffix("a.pdf"), "a.pdf");
});

test("shapes and their size factors; own properties before the template's", () => {
    assert.deepEqual(SHAPE_FACTORS, { default: 1, circle: 2, rect: 2, rhomb: 2.5, hexagon: 2.25, triangle: 2.25, para: 2, trapez: 2 });
    assert.equal(shapeOf({ is: "rhomb" }, { is: "circle" }), "rhomb");
    assert.equal(shapeOf({}, { is: "circle" }), "circle");
    assert.equal(shapeOf({ is: "star" }, null), "default");
    assert.equal(widthFactor({ iw: 1.5 }, { iw: 2 }), 1.5);
    assert.equal(widthFactor({ iw: null }, { iw: 2 }), 2);
    assert.equal(widthFactor({ iw: -1 }, null), 1);
});

test("tags and badges follow the node and the settings", () => {
    const all = { showNoteTag: true, showDescriptionTag: true, showCategories: true, showMoreRelationCount: true, showHiddenRelationCount: true };
    const node = { a: 5, d: 1, ti: 2, mr: 3, hr: 1 };
    assert.deepEqual(nodeTags(node, all), [{ kind: "note" }, { kind: "description" }, { kind: "category" }, { kind: "more", text: "+3" }, { kind: "hidden", text: "+1" }]);
    assert.deepEqual(nodeTags({ a: -1, d: 0, ti: -1, mr: 0, hr: 0 }, all), []);
    assert.deepEqual(nodeTags(node, { ...all, showNoteTag: false, showMoreRelationCount: false }).map((t) => t.kind), ["description", "category", "hidden"]);
});
