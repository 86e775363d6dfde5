import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openSession, waitRequest, sentRequests, nodePoint, shot } from "./harness.mjs";

let s;
before(async () => {
    s = await openSession();
});
after(async () => {
    await s.close();
});

async function openNotePanel(page) {
    if (!(await page.evaluate(() => window.kmapInstance.chrome.notes.isOpen()))) {
        await page.click(".kmap-bar-right .kmap-btn.toggle");
    }
}

test("editing the note sends its HTML and plain text and keeps the record", async () => {
    const page = await s.started(1);
    await openNotePanel(page);
    await page.click(".kmap-note-view h2");
    const editor = page.locator(".kmap-note-edit");
    await editor.waitFor();
    await waitRequest(page, "seteditmode", { editmode: 1 });
    await editor.locator("h2").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Neuer Satz.");
    await shot(page, "note-editing");
    await page.click(".kmap-note-tools .kmap-primary-small");
    const req = await waitRequest(page, "updateitem", { id: 1, textnoterecordid: 1 });
    assert.match(req.textnotehtml, /Neuer Satz\./);
    assert.doesNotMatch(req.textnotehtml, /<script/i, "the editor only ever held the sanitised note");
    assert.match(req.textnotetext, /^Projektziel\nBis 2027/);
    assert.equal(req.textnotename, "Projekt Sonnenstrom");
    await waitRequest(page, "onitemmodified", { i: 1 });
    assert.match(s.kb().record(1).data, /Neuer Satz\./);
    assert.equal(await page.evaluate(() => window.kmapInstance.note.record), 1);
    await page.close();
});

test("CSV import goes in chunks of 100 items with the ids of earlier answers", async () => {
    const page = await s.started(1);
    const lines = ["Element;Kategorie;Verbindung;Zielelement;Zielkategorie"];
    for (let k = 1; k <= 130; k++) {
        // Each row links a new item to the one before it; Lindau (existing) is the plan's second
        // item, so "Messpunkt 100" opens chunk two and its row reaches back into chunk one.
        lines.push(`Messpunkt ${k};Sensor;misst;${k === 1 ? "Lindau" : "Messpunkt " + (k - 1)};${k === 1 ? "Ort" : "Sensor"}`);
    }
    await page.click(".kmap-bar-right .with-menu");
    await page.locator(".kmap-menu-item", { hasText: "CSV importieren" }).click();
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    await dialog.locator("textarea").fill(lines.join("\n"));
    await dialog.locator("button.kmap-primary").click();
    await page.waitForFunction(() => window.__host.log.filter((r) => r.action === "importdata").length === 2);
    await dialog.locator(".kmap-status", { hasText: "131 Elemente" }).waitFor();
    await shot(page, "csv-import");
    const all = await waitRequest(page, "getalldata");
    assert.deepEqual(JSON.parse(all.jsonfilter), { id: 0, in: 0, iu: 0, rn: 1, rb: 0, rd: 0 });
    const chunks = (await sentRequests(page, "importdata")).map((r) => JSON.parse(r.jsondata));
    assert.deepEqual(chunks.map((c) => [c.f, c.l, c.i.length, c.it.length]), [[1, 0, 100, 1], [0, 1, 31, 0]]);
    // That relation travels with chunk two, its end in chunk one already a real id.
    const back = chunks[1].r.find((r) => r.t >= 0 && r.f < -1);
    assert.equal(s.kb().item(back.t).name, "Messpunkt 99");
    assert.equal(chunks[1].i[0].ti > 0, true, "the new category's id came from the first answer");
    const kb = s.kb();
    assert.equal(kb.db.items.filter((i) => i.name.startsWith("Messpunkt")).length, 130);
    assert.equal(kb.db.relations.filter((r) => r.name === "misst").length, 130);
    assert.equal(kb.undo[0].description, "CSV-Daten importieren");
    assert.equal(kb.undo.filter((u) => u.description === "CSV-Daten importieren").length, 1);
    await page.close();
});

test("the relation dialog sends only what changed", async () => {
    const page = await s.started(1);
    await page.evaluate(() => window.kmapInstance.chrome.editRelation(1));
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    await waitRequest(page, "getrelation", { id: 1 });
    const fields = dialog.locator("input.kmap-input");
    assert.equal(await fields.nth(0).inputValue(), "leitet");
    assert.equal(await fields.nth(1).inputValue(), "wird geleitet von");
    await fields.nth(0).fill("führt");
    await shot(page, "relation-dialog");
    await dialog.locator("button.kmap-primary").click();
    const req = await waitRequest(page, "updaterelation", { id: 1 });
    assert.deepEqual([req.idfrom, req.idto, req.relationname, req.relationbackrelname, req.relationtemplatename], [-1, -1, "führt", undefined, undefined]);
    await waitRequest(page, "onrelationmodified", { r: 1 });
    assert.equal(s.kb().relation(1).name, "führt");
    await page.close();
});

test("zoom and the view toggles tell the host; hiding fills the filter lists", async () => {
    const page = await s.started(1);
    await page.click(".kmap-zoombar .kmap-btn >> nth=1");
    const z = await waitRequest(page, "onsettingschanged");
    assert.ok(Math.abs(z.zoomfact - 1.2) < 1e-9);
    assert.equal(await page.evaluate(() => window.kmapInstance.scene.zoom), z.zoomfact);
    await page.click(".kmap-bar-left .kmap-btn[title='Ansicht']");
    await page.locator(".kmap-menu-item", { hasText: "Kategorien zeigen" }).click();
    await waitRequest(page, "onsettingschanged", { showcategories: 0 });

    const p = await nodePoint(page, 11);
    await page.mouse.click(p.x, p.y, { button: "right" });
    await page.locator(".kmap-menu-item", { hasText: "Kategorie ausblenden" }).click();
    await page.waitForFunction(() => window.__host.log.some((r) => r.action === "map" && r.excludeitemtemplateids === "[6]"));
    await page.waitForFunction(() => !window.kmapInstance.loading);
    assert.equal(await page.evaluate(() => window.kmapInstance.nodeById(11)), null);
    const stored = await page.evaluate(() => localStorage.getItem("db_" + window.kmapInstance.databaseId + "_filter"));
    assert.deepEqual(JSON.parse(stored), { itemTemplates: [6], relationTemplates: [] });
    await page.close();
});

test("a bookmark keeps the view in the knowledge base", async () => {
    const page = await s.started(1);
    await page.click(".kmap-bar-left .kmap-btn[title='Lesezeichen']");
    await page.locator(".kmap-menu-item", { hasText: "Aktuelle Ansicht merken" }).click();
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    await dialog.locator("input").fill("Überblick");
    await dialog.locator("button.kmap-primary").click();
    const req = await waitRequest(page, "setdiagramproperty", { name: "bookmarks" });
    const bm = JSON.parse(req.value);
    assert.equal(bm.initialviewindex, -1);
    assert.deepEqual([bm.views[0].name, bm.views[0].root], ["Überblick", 1]);
    await page.click(".kmap-bar-left .kmap-btn[title='Lesezeichen']");
    await page.locator(".kmap-bookmark-open", { hasText: "Überblick" }).waitFor();
    await shot(page, "bookmarks");
    await page.close();
});

test("a chosen picture goes to the host with its preview and shows on the item", async () => {
    const { PNG } = await import("pngjs");
    const png = new PNG({ width: 300, height: 200 });
    // Noise, so the picture does not shrink to nothing when compressed.
    let seed = 7;
    for (let k = 0; k < png.data.length; k++) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        png.data[k] = k % 4 === 3 ? 255 : seed & 255;
    }
    const page = await s.started(1);
    const p = await nodePoint(page, 5);
    await page.mouse.click(p.x, p.y);
    await page.click(".kmap-bar-right .with-menu");
    const chooser = page.waitForEvent("filechooser");
    await page.locator(".kmap-menu-item", { hasText: "Bilder einfügen" }).click();
    await (await chooser).setFiles({ name: "Luftbild.png", mimeType: "image/png", buffer: PNG.sync.write(png) });
    const req = await waitRequest(page, "importimage");
    const image = JSON.parse(req.jsonimagedata);
    assert.deepEqual([image.i, image.n, image.dt, image.mt, image.f, image.l], [5, "Luftbild", "png", "image/png", 1, 1]);
    assert.deepEqual(JSON.parse(image.ip), { ap: 0, rp: 0, ift: 0, sp: 1 });
    assert.ok(image.sid.length > 0 && image.sid.length < image.id.length, "the preview is smaller than the picture");
    await waitRequest(page, "onitemmodified", { i: 5 });
    await page.waitForFunction(() => window.kmapInstance.nodeById(5).picture !== null);
    await page.close();
});
