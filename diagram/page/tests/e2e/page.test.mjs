import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openSession, waitReady, waitRequest, sentRequests, nodePoint, shot } from "./harness.mjs";

let s;
before(async () => {
    s = await openSession();
});
after(async () => {
    await s.close();
});

test("the map is drawn and diagramready reports its size", async () => {
    const page = await s.started(1);
    const info = await page.evaluate(() => {
        const k = window.kmapInstance;
        return { ready: window.__host.lastReady, scene: { w: Math.round(k.scene.width), h: Math.round(k.scene.height), n: k.scene.nodes.length, e: k.scene.edges.length }, root: k.rootId };
    });
    assert.equal(info.root, 1);
    assert.equal(info.scene.n, 30);
    assert.ok(info.scene.e >= 29);
    assert.deepEqual(info.ready, { width: info.scene.w, height: info.scene.h });
    assert.ok(info.ready.width > 300 && info.ready.height > 300);
    const p = await nodePoint(page, 1);
    assert.equal(await page.evaluate(([x, y]) => window.getItemIDFromPoint(x, y), [p.x, p.y]), 1);
    assert.equal(await page.evaluate(() => window.getItemIDFromPoint(-5000, -5000)), -1);
    await shot(page, "map-mindmap");
    await page.close();
});

test("clicking a node sends onitemselected and the host's selectItem marks it", async () => {
    const page = await s.started(1);
    const p = await nodePoint(page, 7);
    await page.mouse.click(p.x, p.y);
    const sent = await waitRequest(page, "onitemselected", { i: 7 });
    assert.deepEqual(sent, { action: "onitemselected", i: 7, r: -1, search: "", setasroot: 0, redraw: 1, database: sent.database });
    assert.ok(sent.database.length > 0);
    await page.waitForFunction(() => window.kmapInstance.selected.item === 7);
    await page.close();
});

test("a new item by typing, renamed in its dialog, undone through the gallery", async () => {
    const page = await s.started(1);
    const root = await nodePoint(page, 1);
    await page.mouse.click(root.x, root.y);
    await page.keyboard.type("Neue Idee");
    await shot(page, "typing-new-item");
    await page.keyboard.press("Enter");
    const created = await waitRequest(page, "newitem", { id: 1, itemname: "Neue Idee" });
    assert.equal(created.undotext.length > 0, true);
    await waitRequest(page, "onitemmodified", { f: 1 });
    const id = await page.evaluate(() => window.kmapInstance.selected.item);
    assert.equal(s.kb().item(id).name, "Neue Idee");
    assert.ok(await page.evaluate((x) => !!window.kmapInstance.nodeById(x), id));

    await page.click(".kmap-nodebar .nb-edit");
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    await waitRequest(page, "seteditmode", { editmode: 1 });
    const name = dialog.locator("input.kmap-input").first();
    assert.equal(await name.inputValue(), "Neue Idee");
    await name.fill("Umbenannt");
    await shot(page, "item-dialog");
    await dialog.locator("button.kmap-primary").click();
    const update = await waitRequest(page, "updateitem", { id, itemname: "Umbenannt" });
    assert.equal(update.itemdescription, undefined, "unchanged fields are not sent");
    await waitRequest(page, "onitemmodified", { i: id });
    await waitRequest(page, "seteditmode", { editmode: 0 });
    assert.equal(s.kb().item(id).name, "Umbenannt");

    await page.waitForFunction(() => window.kmapInstance.undoList[0] === "Elementname ändern");
    await page.click(".kmap-split .split-more >> nth=0");
    const gallery = page.locator(".undo-gallery");
    await gallery.waitFor();
    await shot(page, "undo-gallery");
    await gallery.locator(".kmap-menu-item").first().click();
    await waitRequest(page, "undoredo", { undo: 1, steps: 1 });
    await page.waitForFunction((x) => window.kmapInstance.names.get(x) === "Neue Idee", id);
    assert.equal(s.kb().item(id).name, "Neue Idee");
    await page.close();
});

test("search lists archived records in their own section and goes to their item", async () => {
    const page = await s.started(1);
    await page.fill(".kmap-search-input", "Leistung");
    const head = page.locator(".kmap-search .kmap-suggest-head");
    await head.waitFor();
    assert.equal(await head.innerText(), "Im Archiv");
    const record = page.locator(".kmap-search .kmap-suggest-record").first();
    assert.match(await record.innerText(), /^Notiz → /);
    assert.equal(await record.locator(".kmap-suggest-detail span.searchhit").innerText(), "Leistung");
    const sent = (await sentRequests(page, "search")).pop();
    assert.equal(sent.archive, 1);
    await record.click();
    await waitRequest(page, "onitemselected", { setasroot: 1 });
    await page.close();
});

test("search finds an item and makes it the root", async () => {
    const page = await s.started(1);
    await page.fill(".kmap-search-input", "Spei");
    const hit = page.locator(".kmap-search .kmap-suggest-item").first();
    await hit.waitFor();
    assert.equal(await hit.innerText(), "Speichertechnik");
    assert.equal(await hit.locator("span.searchhit").innerText(), "Spei");
    await shot(page, "search");
    await hit.click();
    await waitRequest(page, "onitemselected", { i: 12, setasroot: 1 });
    assert.equal(await page.evaluate(() => window.kmapInstance.rootId), 12);
    const maps = await sentRequests(page, "map");
    assert.equal(maps[maps.length - 1].id, 12);
    assert.equal(maps[maps.length - 1].textnoterecordid, -1);
    await page.close();
});

test("CSV export hands the file to the host", async () => {
    const page = await s.started(1);
    await page.click(".kmap-bar-right .with-menu");
    await page.locator(".kmap-menu-item", { hasText: "CSV exportieren" }).click();
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    await shot(page, "csv-export");
    await dialog.locator("button.kmap-primary").click();
    const all = await waitRequest(page, "getalldata");
    assert.deepEqual(JSON.parse(all.jsonfilter), { id: 1, in: 0, iu: 1, rn: 1, rb: 0, rd: 0 });
    const save = await waitRequest(page, "savefile", { extension: "csv" });
    const text = Buffer.from(save.base64data, "base64").toString("utf8");
    const lines = text.split("\r\n");
    assert.equal(lines[0], "Element;Kategorie;Beschreibung;Link;Verbindung;Verbindungskategorie;Zielelement;Zielkategorie;Zielbeschreibung;Ziellink");
    assert.ok(lines.some((l) => l.startsWith("Anna Berger;Person;Projektleiterin;;;leitet;Projekt Sonnenstrom;Projekt;")), text);
    await page.close();
});

test("a note with a script shows sanitised: nothing runs, frames stay sandboxed", async () => {
    const page = await s.started(1);
    if (!(await page.evaluate(() => window.kmapInstance.chrome.notes.isOpen()))) {
        await page.click(".kmap-bar-right .kmap-btn.toggle");
    }
    const view = page.locator(".kmap-note-view");
    await view.locator("h2").waitFor();
    assert.equal(await view.locator("h2").innerText(), "Projektziel");
    assert.equal(await view.locator("script").count(), 0);
    assert.equal(await view.locator("[onerror]").count(), 0);
    assert.equal(await view.locator("iframe").getAttribute("sandbox"), "");
    assert.equal(await view.locator(".katex").count(), 1, "the formula is set");
    assert.equal(await page.evaluate(() => window.__noteScriptRan === undefined), true);
    assert.equal((await sentRequests(page, "deleteitem")).length, 0);
    await shot(page, "note-sanitised");
    await page.close();
});

test("the layout is kept when the same root comes back with the same nodes", async () => {
    const page = await s.started(1);
    const before = await page.evaluate(() => window.kmapInstance.scene.nodes.map((n) => [n.id, Math.round(n.x), Math.round(n.y)]));
    await page.evaluate(() => window.kmapInstance.reload({ animation: 0 }));
    await waitReady(page, 2);
    const after = await page.evaluate(() => window.kmapInstance.scene.nodes.map((n) => [n.id, Math.round(n.x), Math.round(n.y)]));
    assert.deepEqual(after, before);
    await page.close();
});

test("setDatabaseID answers the item at the history position of that database", async () => {
    const page = await s.started(1);
    await page.evaluate(() => window.kmapInstance.chrome.navigate(12));
    await waitRequest(page, "onitemselected", { i: 12, setasroot: 1 });
    const id = await page.evaluate(() => window.kmapInstance.databaseId);
    assert.equal(await page.evaluate((d) => window.setDatabaseID(d), id), 12);
    assert.equal(await page.evaluate(() => window.setDatabaseID("another")), -1);
    await page.close();
});

test("print mode hides the panels and leaves the background to the host", async () => {
    const page = await s.started(1, { print: true });
    const look = await page.evaluate(() => ({
        bar: getComputedStyle(document.querySelector(".kmap-top")).display,
        zoom: getComputedStyle(document.querySelector(".kmap-zoombar")).display,
        side: getComputedStyle(document.querySelector(".kmap-side")).display,
        bg: getComputedStyle(document.querySelector(".kmap")).backgroundColor,
    }));
    assert.deepEqual(look, { bar: "none", zoom: "none", side: "none", bg: "rgba(0, 0, 0, 0)" });
    await shot(page, "print-mode");
    await page.close();
});

test("flowchart layouts draw every node", async () => {
    const page = await s.started(1);
    for (const [mode, name] of [[2, "flow-down"], [3, "flow-right"]]) {
        await page.evaluate((m) => window.kmapInstance.setDisplay({ dl: m }), mode);
        await waitRequest(page, "setdiagramproperty", { name: "dp", value: JSON.stringify({ dl: mode }) });
        await page.waitForFunction((m) => window.kmapInstance.mode === m && !window.kmapInstance.loading && !window.kmapInstance.animation, mode);
        assert.equal(await page.evaluate(() => window.kmapInstance.scene.nodes.length), 30);
        await page.evaluate(() => window.kmapInstance.fit());
        await shot(page, name);
    }
    await page.evaluate(() => window.kmapInstance.setDisplay({ dl: 0 }));
    await page.waitForFunction(() => window.kmapInstance.mode === 0 && !window.kmapInstance.loading);
    await page.close();
});

test("the page has raised no script error", () => {
    assert.deepEqual(s.errors, []);
});
