// The page against the real web host: trelvane-server with the C++ dispatcher on a knowledge
// base made from tests/fixtures/server-kb.csv. Nothing of the page is stubbed; what the page
// sends is read from the browser's network traffic, and what the host keeps is asked of the
// host afresh.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { launchChromium, kChromiumArgs } from "../browser.mjs";
import { outDir, shot } from "./harness.mjs";
import { missingHost, makeKnowledgeBase, startServer, kFixtures, kTokenHeader, cli } from "../serverhost.mjs";

const missing = missingHost();
if (missing) {
    console.log(`the real web host is skipped: ${missing}`);
}

// Item ids follow the order in which the CSV names the items.
const Id = { Projekt: 1, Lindau: 2, Anna: 3, Bernd: 4, Speicher: 5, Netz: 6, Stadtwerke: 7, Bericht: 8 };
const kNote =
    '<h2>Projektziel</h2><p>Bis 2027 sollen <b>12 MW</b> am Netz sein.</p>' +
    `<script>window.__noteScriptRan = true; fetch("processaction?q=" + encodeURIComponent('{"action":"deleteitem","id":${Id.Projekt}}'));</script>` +
    '<img src="x" onerror="window.__noteScriptRan = true">';

let work;
let kdb;
let host;
let browser;
const errors = [];

before(async () => {
    if (missing) {
        return;
    }
    work = fs.mkdtempSync(path.join(os.tmpdir(), "kmap-server-"));
    kdb = makeKnowledgeBase(work, path.join(kFixtures, "server-kb.csv"), [
        { action: "updateitem", id: Id.Projekt, textnoterecordid: -1, textnotehtml: kNote, textnotetext: "Projektziel\nBis 2027 sollen 12 MW am Netz sein.", textnotename: "Projektziel" },
    ]);
    host = await startServer(kdb);
    browser = await launchChromium({ acceptDownloads: true });
    fs.mkdirSync(outDir, { recursive: true });
});

after(async () => {
    try {
        await browser?.close();
    } finally {
        await host?.close();
        if (work) {
            fs.rmSync(work, { recursive: true, force: true });
        }
    }
});

// A page as a browser opens it from the server, with a log of the requests it sends to the
// host and the answers it got. Browser storage starts empty, so no history picks the root.
async function openPage() {
    const page = await browser.context.newPage();
    page.on("pageerror", (e) => errors.push(e.message));
    // The host's content security policy must not keep anything of the page from working. The
    // root's note carries an inline handler on purpose: the sanitiser's parse of it in an inert
    // document is reported too, though nothing could run there.
    page.on("console", (m) => {
        if (/Content Security Policy/i.test(m.text()) && !/inline event handler/i.test(m.text())) {
            errors.push(m.text());
        }
    });
    const log = [];
    const waiting = new Set();
    page.on("request", (r) => {
        const url = new URL(r.url());
        if (url.pathname !== "/processaction") {
            return;
        }
        const entry = { req: JSON.parse(url.searchParams.get("q") ?? r.postData()), method: r.method(), answer: undefined };
        log.push(entry);
        // A request still under way when its page closes has no answer to read.
        r.response()
            .then((res) => (res ? res.text() : ""))
            .catch(() => "")
            .then((text) => {
                entry.answer = text === "" ? null : JSON.parse(text);
                for (const w of waiting) {
                    w();
                }
            });
    });
    await page.addInitScript(() => localStorage.clear());
    await page.goto(host.pageUrl);
    await page.waitForFunction(() => window.kmapInstance && window.kmapInstance.lastReady && !window.kmapInstance.loading);
    // Resolves with the first answered request of this action with these members; gives up
    // after as long as Playwright waits for anything, so a missing request fails the test.
    const sent = (action, fields = {}) =>
        new Promise((resolve, reject) => {
            const giveUp = setTimeout(() => {
                waiting.delete(check);
                reject(new Error(`no "${action}" ${JSON.stringify(fields)} among ${JSON.stringify(log.map((x) => x.req.action))}`));
            }, 30000);
            const check = () => {
                const e = log.find((x) => x.answer !== undefined && x.req.action === action && Object.entries(fields).every(([k, v]) => x.req[k] === v));
                if (e) {
                    clearTimeout(giveUp);
                    waiting.delete(check);
                    resolve(e);
                }
            };
            waiting.add(check);
            check();
        });
    return { page, log, sent };
}

function idle(page) {
    return page.waitForFunction(() => !window.kmapInstance.loading && !window.kmapInstance.animation);
}

// Client coordinates of a node's centre, scrolled into view first.
function nodePoint(page, itemId) {
    return page.evaluate((id) => {
        const k = window.kmapInstance;
        const n = k.nodeById(id);
        k.centreOn(n);
        k.drawNow();
        const r = k.scroller.getBoundingClientRect();
        const off = k.offsets();
        return { x: n.x + off.x - k.scroller.scrollLeft + r.left, y: n.y + off.y - k.scroller.scrollTop + r.top };
    }, itemId);
}

test("real host: started without a root, the page draws the map of the oldest item", { skip: missing || false }, async () => {
    const { page, log } = await openPage();
    const actions = log.map((e) => e.req.action);
    assert.deepEqual(actions.slice(0, 3), ["getdatabaseid", "map", "map"], "database id, the probe, the map");
    assert.ok(!actions.some((a) => a === "diagramready" || a.startsWith("on")), "a web host gets no notices");
    const databaseId = await host.request({ action: "getdatabaseid" });
    assert.equal(typeof databaseId, "string");
    assert.equal(await page.evaluate(() => window.kmapInstance.databaseId), databaseId);
    assert.equal(log[2].req.database, databaseId);
    assert.equal(log[2].req.id, -1, "no root from options or history: the host picks one");

    const drawn = await page.evaluate(() => {
        const k = window.kmapInstance;
        const byId = (id) => k.scene.nodes.find((n) => n.id === id);
        return {
            root: k.rootId,
            names: k.scene.nodes.map((n) => k.names.get(n.id)).sort(),
            edges: k.scene.edges.length,
            ready: k.lastReady,
            size: { width: Math.round(k.scene.width), height: Math.round(k.scene.height) },
            annaFill: byId(3).fill,
            annaCategory: byId(3).category && byId(3).category.text,
            linkIcon: !!byId(7).icon,
            undo: k.undoList,
        };
    });
    await shot(page, "server-map");
    assert.equal(drawn.root, Id.Projekt, "the oldest item");
    const all = await host.request({ action: "search", search: "" });
    assert.deepEqual(drawn.names, all.h.map((h) => h.n).sort(), "every item of the knowledge base is on the map");
    assert.equal(drawn.edges, 8);
    assert.deepEqual(drawn.ready, drawn.size);
    assert.ok(drawn.size.width > 300 && drawn.size.height > 300, JSON.stringify(drawn.size));
    assert.deepEqual(drawn.annaFill, [0x5b, 0x9b, 0xd5], "the template's colour");
    assert.equal(drawn.annaCategory, "PERSON");
    assert.ok(drawn.linkIcon, "the item with a link shows its icon");
    assert.ok(drawn.undo.length > 0, "the host's undo list came with the map");

    // The canvas holds a drawing, not only the background.
    const painted = await page.evaluate(() => {
        const k = window.kmapInstance;
        const d = k.g.getImageData(0, 0, k.canvas.width, k.canvas.height).data;
        const [r, g, b] = k.background;
        let other = 0;
        for (let p = 0; p < d.length; p += 16) {
            if (Math.abs(d[p] - r) + Math.abs(d[p + 1] - g) + Math.abs(d[p + 2] - b) > 60) {
                other += 1;
            }
        }
        return other;
    });
    assert.ok(painted > 500, `only ${painted} drawn pixels`);
    const p = await nodePoint(page, Id.Projekt);
    assert.equal(await page.evaluate(([x, y]) => window.getItemIDFromPoint(x, y), [p.x, p.y]), Id.Projekt);
    await page.close();
});

test("real host: clicking a node selects it", { skip: missing || false }, async () => {
    const { page } = await openPage();
    const p = await nodePoint(page, Id.Anna);
    await page.mouse.click(p.x, p.y);
    await page.waitForFunction((id) => window.kmapInstance.selected.item === id, Id.Anna);
    await page.locator(".kmap-nodebar.show").waitFor();
    await shot(page, "server-selected");
    await page.close();
});

test("real host: a typed item, renamed in its dialog, is undone through the gallery", { skip: missing || false }, async () => {
    const { page, sent } = await openPage();
    const root = await nodePoint(page, Id.Projekt);
    await page.mouse.click(root.x, root.y);
    await page.keyboard.type("Neue Idee");
    await page.keyboard.press("Enter");
    const created = await sent("newitem", { id: Id.Projekt, itemname: "Neue Idee" });
    const id = created.answer.i;
    assert.ok(id > Id.Bericht && created.answer.r >= 0, JSON.stringify(created.answer));
    await page.waitForFunction((x) => window.kmapInstance.nodeById(x) && window.kmapInstance.selected.item === x, id);
    assert.deepEqual(await host.request({ action: "getitem", id }), { n: "Neue Idee", r: 1, t: "", ti: -1, tn: "", u: "" });

    await idle(page);
    await page.click(".kmap-nodebar .nb-edit");
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    const name = dialog.locator("input.kmap-input").first();
    assert.equal(await name.inputValue(), "Neue Idee", "the dialog shows the host's getitem answer");
    await name.fill("Umbenannt");
    await shot(page, "server-item-dialog");
    await dialog.locator("button.kmap-primary").click();
    const update = await sent("updateitem", { id, itemname: "Umbenannt" });
    assert.deepEqual(update.answer, { a: -1 });
    await page.waitForFunction((x) => window.kmapInstance.names.get(x) === "Umbenannt", id);
    assert.equal((await host.request({ action: "getitem", id })).n, "Umbenannt");

    const undo = await page.evaluate(() => window.kmapInstance.undoList.slice(0, 2));
    assert.deepEqual(undo, ["Elementname ändern", "Neues Element"]);
    await idle(page);
    await page.click(".kmap-split .split-more >> nth=0");
    const gallery = page.locator(".undo-gallery");
    await gallery.waitFor();
    await shot(page, "server-undo-gallery");
    await gallery.locator(".kmap-menu-item").nth(1).click();
    const undone = await sent("undoredo", { undo: 1, steps: 2 });
    assert.equal(undone.answer, "");
    await page.waitForFunction((x) => !window.kmapInstance.loading && !window.kmapInstance.nodeById(x), id);
    assert.equal((await host.request({ action: "getitem", id })).r, 0, "the host no longer has the item");
    const redo = await page.evaluate(() => window.kmapInstance.redoList.slice(0, 2));
    assert.deepEqual(redo, ["Neues Element", "Elementname ändern"]);
    await page.close();
});

test("real host: search finds an item and makes it the root", { skip: missing || false }, async () => {
    const { page, log, sent } = await openPage();
    await page.fill(".kmap-search-input", "Spei");
    const hit = page.locator(".kmap-search .kmap-suggest-item").first();
    await hit.waitFor();
    const search = await sent("search", { search: "Spei" });
    // The sample archives nothing, so the section of archived records is empty.
    assert.deepEqual(search.answer, { a: [], h: [{ i: Id.Speicher, n: '<span class="searchhit">Spei</span>chertechnik' }], n: 0 });
    assert.equal(await hit.innerText(), "Speichertechnik");
    assert.equal(await hit.locator("span.searchhit").innerText(), "Spei");
    await shot(page, "server-search");
    await hit.click();
    await page.waitForFunction((id) => window.kmapInstance.rootId === id && !window.kmapInstance.loading, Id.Speicher);
    const map = log.filter((e) => e.req.action === "map").pop().req;
    assert.deepEqual([map.id, map.textnoterecordid], [Id.Speicher, -1]);
    assert.equal(await page.evaluate((id) => window.kmapInstance.nodeById(id) !== null, Id.Bericht), true, "the map around the new root");
    await idle(page);
    // Once chosen, the hit takes its list and its tip along: no "no hits" row, no tip left over.
    assert.equal(await page.locator(".kmap-search .kmap-suggest.show").count(), 0);
    assert.equal(await page.locator(".kmap-tip.show").count(), 0);
    await shot(page, "server-search-root");
    await page.close();
});

test("real host: CSV export downloads the file", { skip: missing || false }, async () => {
    const { page, log, sent } = await openPage();
    await page.click(".kmap-bar-right .with-menu");
    await page.locator(".kmap-menu-item", { hasText: "CSV exportieren" }).click();
    const dialog = page.locator(".kmap-dialog");
    await dialog.waitFor();
    await shot(page, "server-csv-export");
    const download = page.waitForEvent("download");
    await dialog.locator("button.kmap-primary").click();
    const file = await download;
    assert.equal(file.suggestedFilename(), "trelvane.csv");
    const text = fs.readFileSync(await file.path(), "utf8");
    const lines = text.split("\r\n");
    assert.equal(lines[0], "Element;Kategorie;Beschreibung;Link;Verbindung;Verbindungskategorie;Zielelement;Zielkategorie;Zielbeschreibung;Ziellink");
    assert.ok(lines.includes("Projekt Sonnenstrom;Projekt;Solarstrom für die Altstadt;;liegt in;;Lindau;Ort;;"), text);
    assert.ok(lines.includes("Anna Berger;Person;Projektleiterin;;leitet;;Projekt Sonnenstrom;Projekt;;"), text);
    assert.ok(lines.some((l) => l.startsWith("Stadtwerke Lindau;;;https://stadtwerke.example.org;fördert;")), text);
    assert.ok(!log.some((e) => e.req.action === "savefile"), "a web host downloads instead of asking the host");
    assert.equal((await sent("getalldata")).answer.n, 0);
    await page.close();
});

test("real host: the note with a script shows sanitised and nothing runs", { skip: missing || false }, async () => {
    const { page, log } = await openPage();
    // The host hands the note over as stored, script and all; keeping it out is the page's part.
    const map = log.find((e) => e.req.action === "map" && e.req.updatetextnote === 1);
    assert.ok(map, "the first map asks for the root's note");
    assert.match(map.answer.a.h, /<script>/);
    assert.equal(map.answer.a.r, map.answer.i[0].a, "the note record of the root node");
    if (!(await page.evaluate(() => window.kmapInstance.chrome.notes.isOpen()))) {
        await page.click(".kmap-bar-right .kmap-btn.toggle");
    }
    const view = page.locator(".kmap-note-view");
    await view.locator("h2").waitFor();
    assert.equal(await view.locator("h2").innerText(), "Projektziel");
    assert.match(await view.innerText(), /12 MW/);
    assert.equal(await view.locator("script").count(), 0);
    assert.equal(await view.locator("[onerror]").count(), 0);
    assert.equal(await page.evaluate(() => window.__noteScriptRan), undefined);
    assert.ok(!log.some((e) => e.req.action === "deleteitem"));
    assert.equal((await host.request({ action: "getitem", id: Id.Projekt })).r, 1);
    await shot(page, "server-note");
    await page.close();
});

test("real host: a page opened without the token says where to open it", { skip: missing || false }, async () => {
    const page = await browser.context.newPage();
    await page.goto(host.base + "/diagram.htm");
    const toast = page.locator(".kmap-toast", { hasText: "Zugangsschlüssel" });
    await toast.waitFor();
    await shot(page, "server-no-token");
    await page.close();
});

// What a site open in the same browser can try: requests from its own page in every form a
// page can send them without the host's consent, and the host's page under the site's name
// once that name resolves to this machine (DNS rebinding).
test("real host: another site's page and a rebound name change and read nothing", { skip: missing || false }, async () => {
    const create = JSON.stringify({ action: "newitem", itemname: "CSRF" });
    const target = `${host.base}/processaction`;
    const attack = `<!DOCTYPE html><html><body>
<img src="${target}?q=${encodeURIComponent(create)}">
<iframe name="sink"></iframe>
<form method="post" action="${target}" enctype="text/plain" target="sink"><input name='${create.slice(0, -1)},"x":"' value='"}'></form>
<script>
document.forms[0].submit();
Promise.allSettled([
    fetch(${JSON.stringify(target)} + "?q=" + encodeURIComponent(${JSON.stringify(create)}), { mode: "no-cors" }),
    fetch(${JSON.stringify(target)}, { method: "POST", mode: "no-cors", body: ${JSON.stringify(create)} }),
    fetch(${JSON.stringify(target)}, { method: "POST", headers: { "${kTokenHeader}": "geraten" }, body: ${JSON.stringify(create)} }),
]).then((r) => setTimeout(() => (window.__done = r.map((x) => x.status)), 500));
</script></body></html>`;
    const site = http.createServer((req, res) => {
        res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        res.end(attack);
    });
    await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
    // evil.example resolves to this machine, as it does after the rebinding.
    const other = await launchChromium({ args: [...kChromiumArgs, "--host-resolver-rules=MAP evil.example 127.0.0.1"] });
    try {
        const page = await other.context.newPage();
        await page.goto(`http://evil.example:${site.address().port}/`);
        const outcome = await (await page.waitForFunction(() => window.__done)).jsonValue();
        assert.equal(outcome[2], "rejected", "the token header needs a preflight, which the host refuses");

        // Even with the token, the host's page and answers under another name are refused.
        const rebound = await page.goto(`http://evil.example:${host.port}/diagram.htm#token=${host.token}`);
        assert.equal(rebound.status(), 403);
        const read = await page.evaluate(
            async ([header, token]) => (await fetch("/processaction", { method: "POST", headers: { [header]: token }, body: '{"action":"getalldata","jsonfilter":"{}"}' })).status,
            [kTokenHeader, host.token],
        );
        assert.equal(read, 403);
    } finally {
        await other.close();
        site.close();
    }
    const found = await host.request({ action: "search", search: "CSRF" });
    assert.deepEqual(found.h ?? [], [], JSON.stringify(found));
});

test("real host: the page raised no script error and the host saves at the end", { skip: missing || false }, async () => {
    assert.deepEqual(errors, []);
    // Closed first, the browser lets go of its connections, and the server ends at once.
    await browser.close();
    browser = null;
    const end = await host.close();
    assert.deepEqual(end, { code: 0, signal: null });
    // The knowledge base file holds what the page left: the new item was undone.
    assert.match(cli("info", kdb), /^items: 8$/m);
});
