// Shared set-up of the end-to-end tests: the fake host in this process, the system's Chromium,
// and a page that either plays the desktop host (hostshim.js) or talks to the web host.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startFakeHost } from "../fakehost.mjs";
import { launchChromium } from "../browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const outDir = path.resolve(here, "..", "out");
const shim = fs.readFileSync(path.resolve(here, "..", "hostshim.js"), "utf8");

export async function openSession(hostOptions = {}) {
    const host = await startFakeHost(hostOptions);
    const browser = await launchChromium();
    fs.mkdirSync(outDir, { recursive: true });
    const base = `http://127.0.0.1:${host.port}`;
    const session = {
        host,
        base,
        browser,
        errors: [],
        async page({ desktop = true } = {}) {
            const page = await browser.context.newPage();
            page.on("pageerror", (e) => session.errors.push(e.message));
            if (desktop) {
                await page.addInitScript(shim);
            }
            await page.goto(base + "/diagram.htm");
            await page.waitForFunction(() => typeof window.loadDiagram === "function" && window.kmapInstance);
            return page;
        },
        // Starts the page as the desktop host does and waits for the first drawing.
        async started(root = 1, opts = {}) {
            await fetch(base + "/__fake/reset");
            const page = await session.page();
            await page.evaluate(([r, o]) => window.__host.start(r, o), [root, { animation: 0, ...opts }]);
            await waitReady(page, 1);
            return page;
        },
        log: () => host.state.kb.log,
        clearLog: () => {
            host.state.kb.log = [];
        },
        kb: () => host.state.kb,
        async close() {
            await browser.close();
            await host.close();
        },
    };
    return session;
}

export async function waitReady(page, count) {
    await page.waitForFunction((n) => window.__host.readyCount >= n && !window.kmapInstance.loading, count);
}

// Waits until the page has sent a request with this action and these members; returns it.
export async function waitRequest(page, action, fields = {}) {
    const handle = await page.waitForFunction(
        ([a, f]) => window.__host.log.find((r) => r.action === a && Object.entries(f).every(([k, v]) => r[k] === v)),
        [action, fields],
    );
    return handle.jsonValue();
}

export function sentRequests(page, action) {
    return page.evaluate((a) => window.__host.log.filter((r) => r.action === a), action);
}

// Client coordinates of a node's centre, scrolled into view first.
export function nodePoint(page, itemId) {
    return page.evaluate((id) => {
        const k = window.kmapInstance;
        const n = k.nodeById(id);
        const v = k.viewRect();
        if (n.x < v.x + 60 || n.x > v.x + v.width - 60 || n.y < v.y + 80 || n.y > v.y + v.height - 80) {
            k.centreOn(n);
            k.drawNow();
        }
        const r = k.scroller.getBoundingClientRect();
        const off = k.offsets();
        return { x: n.x + off.x - k.scroller.scrollLeft + r.left, y: n.y + off.y - k.scroller.scrollTop + r.top };
    }, itemId);
}

export function shot(page, name) {
    return page.screenshot({ path: path.join(outDir, name + ".png") });
}
