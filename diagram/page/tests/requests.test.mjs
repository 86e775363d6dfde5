import { test } from "node:test";
import assert from "node:assert/strict";
import * as rq from "../src/requests.js";
import { Bridge, detectTransport, webRequestUrl, webFetchArgs, webToken, WebTokenHeader, kMaxGetUrl, parseAnswer, TransportKind } from "../src/bridge.js";

test("map request: limits, flags, id lists as JSON array text, text note fields", () => {
    const req = rq.mapRequest({
        root: 5,
        search: "",
        limits: { maxItems: 100, maxLevel: -1, childs: [10, 20, 30, 40] },
        crossLinks: true,
        hierarchical: false,
        bookmarksKnown: false,
        imageCache: new Set([3, 4]).keys(),
        filter: { items: [7], itemTemplates: [], relations: [1, 2], relationTemplates: [9] },
        textNoteRecord: 12,
        updateTextNote: false,
    });
    assert.deepEqual(req, {
        action: "map",
        id: 5,
        search: "",
        maxitems: 100,
        maxlevel: -1,
        maxchildslevel1: 10,
        maxchildslevel2: 20,
        maxchildslevel3: 30,
        maxchildslevel4: 40,
        crosslinks: 1,
        hierarchical: 0,
        bookmarks: 1,
        imagecache: "[3,4]",
        excludeitemids: "[7]",
        excludeitemtemplateids: "[]",
        excluderelationids: "[1,2]",
        excluderelationtemplateids: "[9]",
        textnoterecordid: 12,
        updatetextnote: 0,
    });
});

test("the probe asks for one node and the bookmarks only", () => {
    const p = rq.probeMapRequest(8, "");
    assert.deepEqual([p.maxitems, p.maxlevel, p.maxchildslevel1, p.maxchildslevel4, p.bookmarks, p.updatetextnote, p.imagecache, p.excludeitemids], [1, 1, 1, 1, 1, 0, "[]", "[]"]);
});

test("the shown note is sent back unless the root or search text changes", () => {
    const cases = [
        ["same root, note shown", [5, "", 5, "", 12], { textNoteRecord: 12, updateTextNote: false }],
        ["same root, no note shown", [5, "", 5, "", -1], { textNoteRecord: -1, updateTextNote: true }],
        ["new root", [5, "", 6, "", 12], { textNoteRecord: -1, updateTextNote: true }],
        ["search text", [5, "", -1, "abc", 12], { textNoteRecord: -1, updateTextNote: true }],
    ];
    for (const [name, args, want] of cases) {
        assert.deepEqual(rq.textNoteFields(...args), want, name);
    }
});

test("changing requests carry their undo text and the root to return to", () => {
    const req = rq.updateItemRequest(3, { name: "Neu", properties: '{"ic":[1,2,3]}' }, "Element ändern", 9);
    assert.deepEqual(req, { action: "updateitem", id: 3, textnoterecordid: -1, itemname: "Neu", itemproperties: '{"ic":[1,2,3]}', undotext: "Element ändern", undoproperties: '{"ri":9}' });
    const note = rq.updateTextNoteRequest(3, { record: -2 }, "Notizen", 9);
    assert.equal(note.textnoterecordid, -2);
    assert.equal(note.textnotehtml, "");
    assert.deepEqual(rq.undoRedoRequest(true, 2, 1), { action: "undoredo", undo: 1, steps: 3, undotext: "", undoproperties: '{"ri":1}' });
    assert.deepEqual(rq.moveRelationEndRequest(4, "to", 8, "x", 1).idfrom, -1);
    assert.deepEqual(rq.newRelationRequest(1, -1, "Ber", null, "x", 1).nameto, "Ber");
    assert.equal(rq.newItemRequest(2, { name: "A" }, "x", 1).itemtemplateid, -1);
});

test("settings notices name only what changed, counts with a capital C", () => {
    assert.deepEqual(rq.settingsChangedNotice({ zoom: 1.5 }), { action: "onsettingschanged", zoomfact: 1.5 });
    assert.deepEqual(rq.settingsChangedNotice({ showMoreRelationCount: false, showHiddenRelationCount: true, crossLinks: true }), {
        action: "onsettingschanged",
        showmorerelationCount: 0,
        showhiddenrelationCount: 1,
        withcrosslinks: 1,
    });
});

test("selection and ready notices", () => {
    assert.deepEqual(rq.itemSelectedNotice(4), { action: "onitemselected", i: 4, r: -1, search: "", setasroot: 0, redraw: 1 });
    assert.deepEqual(rq.relationSelectedNotice({ r: 7, f: 2, t: 3 }), { action: "onrelationselected", i: 2, r: 7, redraw: 1 });
    assert.deepEqual(rq.diagramReadyNotice(1000.4, 700.6), { action: "diagramready", diagramWidth: 1000, diagramHeight: 701 });
});

test("transports are found in the order of the hosts", () => {
    const fetch = () => Promise.resolve({ ok: true, text: () => Promise.resolve("1") });
    const cases = [
        [{ external: { AjaxForCPP: () => "" }, TrelvaneControler: {}, fetch }, TransportKind.Desktop],
        [{ external: {}, TrelvaneControler: { processAction: () => "" }, fetch }, TransportKind.Controller],
        [{ JSInterface: { processAction: () => "" }, fetch }, TransportKind.JsInterface],
        [{ fetch }, TransportKind.Web],
    ];
    for (const [win, kind] of cases) {
        assert.equal(detectTransport(win, {}).kind, kind);
    }
});

test("the web host gets the request as one URL-encoded JSON text", () => {
    assert.equal(webRequestUrl({ baseurl: "/kb/", scriptextension: "" }, '{"action":"map","search":"a&b"}'), "/kb/processaction?q=" + encodeURIComponent('{"action":"map","search":"a&b"}'));
    assert.equal(webRequestUrl({ baseurl: "", scriptextension: ".php" }, "{}"), "processaction.php?q=%7B%7D");
});

test("a request too long for an address is posted as the body instead", () => {
    const small = '{"action":"search","search":"abc"}';
    assert.deepEqual(webFetchArgs({ scriptextension: "" }, small), [webRequestUrl({ scriptextension: "" }, small), { cache: "no-store" }]);
    const big = JSON.stringify({ action: "importdata", jsondata: "x".repeat(kMaxGetUrl) });
    const [url, init] = webFetchArgs({ baseurl: "/kb/", scriptextension: "" }, big);
    assert.equal(url, "/kb/processaction");
    assert.equal(init.method, "POST");
    assert.equal(init.body, big);
});

test("a host that gave the page a token gets every request by POST with the token header", async () => {
    const cases = [
        ["#token=abc123", "abc123"],
        ["#root=4&token=abc123", "abc123"],
        ["#token=", ""],
        ["", ""],
        ["#tokens=abc", ""],
    ];
    for (const [hash, token] of cases) {
        assert.equal(webToken({ location: { hash } }), token, hash);
    }
    assert.equal(webToken({}), "");
    const small = '{"action":"tooltip","id":1}';
    const [url, init] = webFetchArgs({ baseurl: "", scriptextension: "" }, small, "abc123");
    assert.equal(url, "processaction", "nothing of the request in the address");
    assert.deepEqual([init.method, init.body, init.headers[WebTokenHeader]], ["POST", small, "abc123"]);

    const sent = [];
    const win = { location: { hash: "#token=abc123" }, fetch: (...args) => (sent.push(args), Promise.resolve({ ok: true, text: () => Promise.resolve("1") })) };
    assert.equal(await new Bridge(() => detectTransport(win, {})).request({ action: "search" }), 1);
    assert.equal(sent[0][1].headers[WebTokenHeader], "abc123");
    assert.equal(sent[0][1].method, "POST");
});

test("a web host's refusal is reported, other failures are not", async () => {
    for (const [status, refused] of [[403, 1], [500, 0], [200, 0]]) {
        let calls = 0;
        const win = { fetch: () => Promise.resolve({ ok: status === 200, status, text: () => Promise.resolve("1") }) };
        const answer = await detectTransport(win, {}, () => calls++).send("{}");
        assert.equal(calls, refused, String(status));
        assert.equal(answer, status === 200 ? "1" : "");
    }
});

test("answers: JSON text, a promise of it, or the empty text of a refused request", () => {
    assert.deepEqual(parseAnswer('{"n":0}'), { n: 0 });
    assert.equal(parseAnswer(""), null);
    assert.equal(parseAnswer("not json"), null);
    assert.equal(parseAnswer('""'), "");
});

test("the bridge sends each request only after the previous answer", async () => {
    const events = [];
    let open = 0;
    const transport = {
        kind: TransportKind.Desktop,
        send(text) {
            const req = JSON.parse(text);
            open += 1;
            events.push(["send", req.action, open, req.database]);
            // Answers arrive late, the first one latest.
            const delay = req.action === "search" ? 30 : 1;
            return new Promise((resolve) =>
                setTimeout(() => {
                    open -= 1;
                    resolve(JSON.stringify({ echo: req.action }));
                }, delay),
            );
        },
    };
    const bridge = new Bridge(transport);
    bridge.database = "DB1";
    const answers = await Promise.all([bridge.request({ action: "search" }), bridge.request({ action: "tooltip" }), bridge.request({ action: "map" })]);
    assert.deepEqual(answers, [{ echo: "search" }, { echo: "tooltip" }, { echo: "map" }]);
    assert.deepEqual(events, [["send", "search", 1, "DB1"], ["send", "tooltip", 1, "DB1"], ["send", "map", 1, "DB1"]]);
});

test("a desktop host that appears after the start takes over from the web transport", async () => {
    const win = { fetch: () => Promise.resolve({ ok: true, text: () => Promise.resolve('"web"') }) };
    const bridge = new Bridge(() => detectTransport(win, {}));
    assert.equal(await bridge.request({ action: "search" }), "web");
    win.external = { AjaxForCPP: () => Promise.resolve('"desktop"') };
    assert.equal(await bridge.request({ action: "search" }), "desktop");
    assert.equal(bridge.kind, TransportKind.Desktop);
});

test("a failing request does not stop the ones after it", async () => {
    let calls = 0;
    const bridge = new Bridge({ kind: TransportKind.Web, send: () => (++calls === 1 ? Promise.reject(new Error("down")) : Promise.resolve("2")) });
    const warn = console.warn;
    console.warn = () => {};
    const [a, b] = await Promise.all([bridge.request({ action: "map" }), bridge.request({ action: "search" })]);
    console.warn = warn;
    assert.deepEqual([a, b], [null, 2]);
});

test("notices go only to the desktop host; other hosts' actions never to it", async () => {
    const sent = [];
    const make = (kind) => new Bridge({ kind, send: (text) => (sent.push([kind, JSON.parse(text).action]), Promise.resolve("null")) });
    for (const kind of [TransportKind.Desktop, TransportKind.Web]) {
        const b = make(kind);
        await b.request({ action: "diagramready" });
        await b.request({ action: "onitemselected" });
        await b.request({ action: "fullscreen" });
        await b.request({ action: "map" });
    }
    assert.deepEqual(sent, [
        ["desktop", "diagramready"],
        ["desktop", "onitemselected"],
        ["desktop", "map"],
        ["web", "fullscreen"],
        ["web", "map"],
    ]);
});
