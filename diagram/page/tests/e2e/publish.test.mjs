// A published knowledge base as a reader sees it: trelvane-server in its service mode on
// loopback, a user, the sample knowledge base published with trelvane-cli, and the diagram page
// opened in headless Chromium from the address the publication printed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../browser.mjs";
import { outDir, shot } from "./harness.mjs";
import { missingHost, kServer, kCli } from "../serverhost.mjs";

const missing = missingHost();
const pageDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..", "..");
const dist = path.join(pageDir, "dist");

let work;
let service;
let browser;
let base;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.once("error", reject);
        probe.listen(0, "127.0.0.1", () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

// Starts the service on a free port; resolves once its diagram address answers.
async function startService(data) {
    let lastError = "";
    for (let attempt = 0; attempt < 5; attempt++) {
        const port = await freePort();
        const child = spawn(kServer, ["publish", "--data", data, "--listen", `127.0.0.1:${port}`, "--root", dist], { stdio: ["ignore", "ignore", "pipe"] });
        let stderr = "";
        child.stderr.on("data", (d) => (stderr += d));
        let ended = false;
        child.once("exit", () => (ended = true));
        for (let k = 0; k < 200 && !ended; k++) {
            try {
                const res = await fetch(`http://127.0.0.1:${port}/userupload1/diagram.php`);
                if (res.status > 0) {
                    return { child, base: `http://127.0.0.1:${port}` };
                }
            } catch {
                // Not listening yet.
            }
            await pause(50);
        }
        child.kill("SIGKILL");
        lastError = stderr.trim() || "no answer";
    }
    throw new Error(`trelvane-server publish: ${lastError}`);
}

before(async () => {
    if (missing) {
        return;
    }
    work = fs.mkdtempSync(path.join(os.tmpdir(), "kmap-publish-"));
    service = await startService(path.join(work, "data"));
    base = service.base;
    browser = await launchChromium();
    fs.mkdirSync(outDir, { recursive: true });
});

after(async () => {
    try {
        await browser?.close();
    } finally {
        service?.child.kill("SIGTERM");
        if (work) {
            fs.rmSync(work, { recursive: true, force: true });
        }
    }
});

test("the published sample is drawn from the service", { skip: missing || false, timeout: 60000 }, async () => {
    const kdb = path.join(work, "Beispiel.kdb");
    execFileSync(kCli, ["sample", kdb]);
    // An archived page with a script: shown from the service, it must stay inert.
    const report = path.join(work, "bericht.htm");
    fs.writeFileSync(report, '<html><body><script>document.title = "ran";</script><p>Bericht</p></body></html>');
    execFileSync(kCli, ["archive", kdb, report]);
    const token = execFileSync(kServer, ["user", "add", "leser", "--data", path.join(work, "data")], { encoding: "utf8" }).trim().split("\n").pop();
    const out = execFileSync(kCli, ["publish", kdb, "--service", base], { encoding: "utf8", env: { ...process.env, TRELVANE_TOKEN: token } });
    const link = out.trim().split("\n").pop();
    assert.match(link, /\/userupload1\/diagram\.php\?n=[0-9a-f]{32}$/);

    const page = await browser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (m) => {
        if (/Content Security Policy/i.test(m.text())) {
            errors.push(m.text());
        }
    });
    const response = await page.goto(link);
    assert.equal(response.status(), 200);
    await page.waitForFunction(() => window.kmapInstance && window.kmapInstance.lastReady && !window.kmapInstance.loading && window.kmapInstance.scene.nodes.length > 0, null, { timeout: 30000 });
    const drawn = await page.evaluate(() => {
        const k = window.kmapInstance;
        return { root: k.names.get(k.rootId), names: k.scene.nodes.map((n) => k.names.get(n.id)) };
    });
    await shot(page, "published-sample");
    assert.equal(drawn.root, "Wissensmanagement im Team");
    for (const name of ["Wissen teilen", "Wissen bewahren", "Wissen finden", "Teamleitung"]) {
        assert.ok(drawn.names.includes(name), `${name} among ${drawn.names.join(", ")}`);
    }
    // The drawing is on the canvas, not only in the page's model.
    const box = await page.evaluate(() => {
        const r = window.kmapInstance.scroller.getBoundingClientRect();
        return { width: r.width, height: r.height };
    });
    assert.ok(box.width > 100 && box.height > 100);
    assert.deepEqual(errors, []);

    // The archived page is answered under the service's address and runs nothing there.
    const name = new URL(link).searchParams.get("n");
    const answer = await page.evaluate(async (n) => {
        const q = encodeURIComponent(JSON.stringify({ action: "repository", id: 2, preview: 0, database: n }));
        return (await fetch(`processaction.php?q=${q}`)).json();
    }, name);
    assert.equal(answer.r, 0);
    assert.ok(answer.f.startsWith(`${base}/userupload1/record.php?`), answer.f);
    const record = await browser.context.newPage();
    await record.goto(answer.f);
    assert.equal(await record.textContent("p"), "Bericht");
    assert.notEqual(await record.title(), "ran", "the sandbox keeps the archived script from running");
    await record.close();
    await page.close();
});
