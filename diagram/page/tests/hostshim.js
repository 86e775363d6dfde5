// Plays the desktop host in the browser for tests and measurements: window.external.AjaxForCPP
// returns a promise of the answer (as the Qt WebChannel host does), here fetched from the fake
// host; notices are answered the way the host view answers them (selectItem after a click).
(function () {
    const log = [];
    const host = {
        log,
        readyCount: 0,
        lastReady: null,
        mapAnsweredAt: 0,
        timings: [],
        async call(text) {
            const req = JSON.parse(text);
            log.push(req);
            const res = await fetch("/processaction", { method: "POST", cache: "no-store", headers: { "Content-Type": "text/plain;charset=UTF-8" }, body: text });
            const answer = await res.text();
            if (req.action === "map") {
                host.mapAnsweredAt = performance.now();
            } else if (req.action === "diagramready") {
                host.readyCount += 1;
                host.lastReady = { width: req.diagramWidth, height: req.diagramHeight };
                host.timings.push(performance.now() - host.mapAnsweredAt);
            } else if (req.action === "onitemselected") {
                // The host view selects the item in the page after the notice (posted message).
                setTimeout(() => window.selectItem(String(req.setasroot ? -1 : req.i), "-1", String(req.redraw)), 0);
            }
            return answer;
        },
        // What the host view does when the page has loaded: database id, then loadDiagram.
        async start(root, opts = {}) {
            const id = JSON.parse(await host.call(JSON.stringify({ action: "getdatabaseid", resetdatabaseid: 0 })));
            const fromHistory = window.setDatabaseID(id);
            const r = root !== undefined && root !== null ? root : fromHistory;
            host.load(r, opts);
        },
        load(root, opts = {}) {
            window.loadDiagram(
                String(root), String(opts.selected ?? -1), opts.search ?? "", String(opts.animation ?? 0), "1",
                "1", "0", "1", "1", "1", "1", "1",
                (opts.zoom ?? 1).toFixed(6), (opts.stretch ?? 1).toFixed(6), opts.print ? "1" : "0", opts.editable === false ? "0" : "1",
                String(opts.editItem ?? -1), "-1",
            );
        },
    };
    const external = { AjaxForCPP: (text) => host.call(text) };
    try {
        Object.defineProperty(window, "external", { value: external, configurable: true, writable: true });
    } catch (e) {
        window.external = external;
    }
    window.__host = host;
})();
