import { test } from "node:test";
import assert from "node:assert/strict";
import { STYLE_SETS, styleSet, hsvToRgb, itemHue, itemColour, parseColour, contrastText, textColour, ColourUse } from "../src/colors.js";
import { layoutFromDisplay, limitsFromDisplay, effectiveLimits, backgroundOf, styleSetIndex } from "../src/props.js";

test("the five style sets carry their table values", () => {
    const rows = [
        [[90, 90], [50, 100], 0.5, 0, 151, 0, [38, 51, 64], 1],
        [[50, 90], [80, 70], 1, 210, 151, 2, [255, 255, 255], 0],
        [[30, 90], [60, 70], 1, 210, 0, 0, [255, 230, 204], 0],
        [[30, 100], [65, 75], 1, 0, 0, 0, [64, 38, 51], 0],
        [[20, 90], [45, 55], 1, 110, 0, 0, [38, 57, 64], 0],
    ];
    rows.forEach(([icd, ici, ia, icho, ichs, icm, bc, cgm], k) => {
        const s = STYLE_SETS[k];
        assert.deepEqual([s.icd, s.ici, s.ich, s.ia, s.icho, s.ichs, s.icm, s.bc, s.bp, s.dl, s["3dm"], s.swm, s.cgm, s.hrl], [icd, ici, [45, 100], ia, icho, ichs, icm, bc, "perspective", 0, 0, 1, cgm, 1]);
    });
    assert.equal(styleSet(9), STYLE_SETS[0]);
    assert.equal(styleSet("3"), STYLE_SETS[3]);
});

test("hsv to rgb at the primary hues", () => {
    const cases = [[0, 100, 100, [255, 0, 0]], [120, 100, 100, [0, 255, 0]], [240, 100, 100, [0, 0, 255]], [60, 100, 100, [255, 255, 0]], [0, 0, 50, [128, 128, 128]], [360, 100, 100, [255, 0, 0]], [-120, 100, 100, [0, 0, 255]]];
    for (const [h, s, v, rgb] of cases) {
        assert.deepEqual(hsvToRgb(h, s, v), rgb, `${h} ${s} ${v}`);
    }
});

test("hue by item id, template colour index or level, per hue mode", () => {
    const set = (icm, icho = 10, ichs = 151) => ({ ...STYLE_SETS[0], icm, icho, ichs });
    const node = { i: 7, l: 3 };
    const cases = [
        ["mode 0: item id", set(0), undefined, (10 + 7 * 151) % 360],
        ["mode 1: template index", set(1), 4, (10 + 4 * 151) % 360],
        ["mode 1 without template: id + 180 / ichs", set(1), undefined, (10 + 7 * 151 + 180) % 360],
        ["mode 1, step 0: opposite hue", set(1, 10, 0), undefined, 190],
        ["mode 2: level", set(2), 4, (10 + 3 * 151) % 360],
    ];
    for (const [name, s, tIndex, hue] of cases) {
        assert.equal(itemHue(s, node, tIndex), hue, name);
    }
});

test("item colour: the property wins, else the set's saturation and value for the use", () => {
    const set = STYLE_SETS[1];
    const node = { i: 2, l: 1 };
    assert.deepEqual(itemColour(set, node, ColourUse.Fill, { ic: [1, 2, 3] }, { ic: [9, 9, 9] }), [1, 2, 3]);
    assert.deepEqual(itemColour(set, node, ColourUse.Fill, { ic: null }, { ic: [9, 9, 9] }), [9, 9, 9]);
    const hue = (210 + 1 * 151) % 360;
    assert.deepEqual(itemColour(set, node, ColourUse.Fill, {}, null), hsvToRgb(hue, 50, 90));
    assert.deepEqual(itemColour(set, node, ColourUse.Inner, {}, null), hsvToRgb(hue, 80, 70));
    assert.deepEqual(itemColour(set, node, ColourUse.Highlight, {}, null), hsvToRgb(hue, 45, 100));
});

test("stored colours are read in the forms the tools write", () => {
    const cases = [[[255, 0, 128], [255, 0, 128]], ["#ff0080", [255, 0, 128]], ["#f08", [255, 0, 136]], ["10, 20, 30", [10, 20, 30]], ["rgb(1,2,3)", [1, 2, 3]], [null, null], ["Automatisch", null], [[300, -5, 1], [255, 0, 1]], [["a", 1, 2], null]];
    for (const [value, want] of cases) {
        assert.deepEqual(parseColour(value), want, JSON.stringify(value));
    }
});

test("text colour contrasts with the fill unless set", () => {
    assert.deepEqual(contrastText([255, 255, 255]), [0, 0, 0]);
    assert.deepEqual(contrastText([20, 30, 60]), [255, 255, 255]);
    assert.deepEqual(contrastText([255, 220, 0]), [0, 0, 0]);
    assert.deepEqual(textColour([20, 30, 60], {}, { tc: [200, 0, 0] }), [200, 0, 0]);
});

test("display properties: layout, limits, background, style set", () => {
    const set = STYLE_SETS[0];
    assert.equal(layoutFromDisplay({ dl: 3 }, set), 3);
    assert.equal(layoutFromDisplay({ drm: 1 }, set), 1);
    assert.equal(layoutFromDisplay({ drm: 0 }, set), 0);
    assert.equal(layoutFromDisplay({ dl: 3, drm: 1 }, set), 3);
    assert.equal(layoutFromDisplay({}, { ...set, dl: 2 }), 2);
    assert.deepEqual(limitsFromDisplay({ mi: 50, c2: 7 }), { maxItems: 50, maxLevel: 100, childs: [100, 7, 100, 100] });
    assert.deepEqual(effectiveLimits({ maxItems: 20, maxLevel: -1, childs: [-1, 3, 0, -1] }, { ml: 4, c3: 9 }), { maxItems: 20, maxLevel: 4, childs: [100, 3, 9, 100] });
    assert.deepEqual(backgroundOf({ bc: [1, 2, 3] }, set), [1, 2, 3]);
    assert.deepEqual(backgroundOf({ bc: "x" }, set), [38, 51, 64]);
    assert.equal(styleSetIndex({ ss: 4 }), 4);
    assert.equal(styleSetIndex({ ss: 5 }), 0);
});
