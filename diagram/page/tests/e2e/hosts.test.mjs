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

test("with a web host the page starts itself over GET processaction and sends no notices", async () => {
    await fetch(s.base + "/__fake/reset");
    const page = await s.page({ desktop: false });
    await page.waitForFunction(() => window.kmapInstance.scene && !window.kmapInstance.loading);
    const log = s.log();
    assert.equal(log[0].action, "getdatabaseid");
    assert.ok(log.some((r) => r.action === "map" && r.maxitems === 1 && r.bookmarks === 1), "the probe comes first");
    const map = log.filter((r) => r.action === "map").pop();
    assert.equal(map.database, s.kb().db.databaseId);
    assert.equal(await page.evaluate(() => window.kmapInstance.scene.nodes.length), 30);
    const p = await nodePoint(page, 5);
    await page.mouse.click(p.x, p.y);
    await page.waitForFunction(() => window.kmapInstance.selected.item === 5);
    assert.equal(s.log().filter((r) => r.action.startsWith("on") || r.action === "diagramready").length, 0);
    await page.close();
});

test("the edit dialog the host asks for opens once the drawing is ready", async () => {
    const page = await s.started(1, { editItem: 2 });
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    assert.equal(await dialog.locator("input.kmap-input").first().inputValue(), "Anna Berger");
    await waitRequest(page, "getitem", { id: 2 });
    await dialog.locator("button.kmap-secondary").click();
    await waitRequest(page, "seteditmode", { editmode: 0 });
    await page.close();
});

test("dragging from a node's link button to another node makes a relation", async () => {
    const page = await s.started(1);
    const a = await nodePoint(page, 21);
    await page.mouse.click(a.x, a.y);
    await page.locator(".kmap-nodebar.show").waitFor();
    const link = await page.locator(".kmap-nodebar .nb-link").boundingBox();
    const b = await nodePoint(page, 13);
    await page.mouse.move(link.x + link.width / 2, link.y + link.height / 2);
    await page.mouse.down();
    await page.mouse.move((link.x + b.x) / 2, (link.y + b.y) / 2, { steps: 4 });
    await page.mouse.move(b.x, b.y, { steps: 4 });
    await shot(page, "drag-relation");
    await page.mouse.up();
    const req = await waitRequest(page, "newrelation", { idfrom: 21, idto: 13 });
    assert.equal(req.nameto, "");
    const rel = await waitRequest(page, "onrelationmodified");
    await waitRequest(page, "onrelationselected", { r: rel.r });
    assert.ok(s.kb().relation(rel.r));
    await page.close();
});

test("deleting the selected item asks first, then tells the host", async () => {
    const page = await s.started(1);
    const p = await nodePoint(page, 27);
    await page.mouse.click(p.x, p.y);
    await page.keyboard.press("Delete");
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Karte der Flächen/);
    await dialog.locator("button.kmap-primary").click();
    await waitRequest(page, "deleteitem", { id: 27 });
    await waitRequest(page, "onitemmodified", { i: 1 });
    assert.equal(s.kb().item(27), null);
    assert.equal(await page.evaluate(() => window.kmapInstance.nodeById(27)), null);
    await page.close();
});

test("an empty knowledge base shows a button for the first item", async () => {
    const empty = await openSession({ empty: true });
    try {
        const page = await empty.page();
        await page.evaluate(() => window.__host.start(-1, { animation: 0 }));
        await waitReady(page, 1);
        const button = page.locator(".kmap-empty .kmap-big-button");
        await button.waitFor();
        await shot(page, "empty");
        await button.click();
        const dialog = page.locator(".kmap-dialog");
        await dialog.waitFor();
        await dialog.locator("input.kmap-input").fill("Erstes");
        await dialog.locator("button.kmap-primary").click();
        await waitRequest(page, "newitem", { id: -1, itemname: "Erstes" });
        await page.waitForFunction(() => window.kmapInstance.rootId >= 0 && window.kmapInstance.scene);
        assert.equal(await page.evaluate(() => window.kmapInstance.names.get(window.kmapInstance.rootId)), "Erstes");
        await waitRequest(page, "onitemselected", { setasroot: 1 });
        await page.close();
    } finally {
        await empty.close();
    }
});

test("an answer that is not a success leaves the drawing as it was", async () => {
    const page = await s.started(1);
    const before = await page.evaluate(() => window.kmapInstance.scene.nodes.length);
    await page.evaluate(() => {
        const bridge = window.kmapInstance.bridge;
        const send = bridge.transport.send;
        bridge.transport.send = (text) => (JSON.parse(text).action === "map" ? Promise.resolve('{"n":1}') : send(text));
        window.kmapInstance.reload({ root: 12 });
    });
    await page.waitForFunction(() => !window.kmapInstance.loading);
    assert.equal(await page.evaluate(() => window.kmapInstance.rootId), 1);
    assert.equal(await page.evaluate(() => window.kmapInstance.scene.nodes.length), before);
    await page.close();
});

test("link icons: an in-page link opens in the side panel, others through the host", async () => {
    const page = await s.started(1);
    const iconPoint = (id) =>
        page.evaluate((x) => {
            const k = window.kmapInstance;
            const n = k.nodeById(x);
            k.centreOn(n);
            k.drawNow();
            const r = k.scroller.getBoundingClientRect();
            const off = k.offsets();
            return { x: n.x + n.icon.x + n.icon.size / 2 + off.x - k.scroller.scrollLeft + r.left, y: n.y + off.y - k.scroller.scrollTop + r.top };
        }, id);
    const web = await iconPoint(5);
    await page.mouse.click(web.x, web.y);
    await waitRequest(page, "shellexecute", { file: "https://stadtwerke.example.org" });
    const pdf = await iconPoint(9);
    await page.mouse.click(pdf.x, pdf.y);
    const frame = page.locator(".kmap-frame-pane iframe");
    await frame.waitFor();
    assert.equal(await frame.getAttribute("src"), "file:///srv/studie.pdf");
    assert.equal(await frame.getAttribute("sandbox"), "allow-scripts allow-popups allow-forms allow-downloads");
    assert.equal((await sentRequests(page, "shellexecute")).length, 1);
    await page.close();
});
