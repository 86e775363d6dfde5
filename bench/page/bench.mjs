// Time from the "map" answer reaching the page to the page's "diagramready", for maps of 100,
// 500 and 2000 nodes in each layout mode; median of 5 loads each. Beside it the longest layout
// slice and the longest task of the page during the load (how long input had to wait). Headless Chromium plays the
// desktop host (diagram/page/tests/hostshim.js) against the fake host's generated knowledge base.
//   node bench/page/bench.mjs [--sizes 100,500,2000] [--runs 5] [--modes 0,1,2,3]
// BENCH_TASKS=1 prints each load's timings and long tasks.
// Needs a built page: (cd diagram/page && npm ci && node tools/build.mjs).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = path.resolve(here, "..", "..", "diagram", "page");
const { startFakeHost } = await import(path.join(pageDir, "tests", "fakehost.mjs"));
const { launchChromium } = await import(path.join(pageDir, "tests", "browser.mjs"));

const arg = (name, dflt) => {
    const k = process.argv.indexOf(name);
    return k >= 0 ? process.argv[k + 1] : dflt;
};
const sizes = arg("--sizes", "100,500,2000").split(",").map(Number);
const runs = Number(arg("--runs", 5));
const onlyModes = arg("--modes", "0,1,2,3").split(",").map(Number);
const modes = [
    [0, "mind map (radial + forces)"],
    [1, "mind map draft (radial)"],
    [2, "flowchart top-down"],
    [3, "flowchart left-right"],
];

const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
};

const host = await startFakeHost({ generate: Math.max(...sizes) + 100 });
const browser = await launchChromium();
const page = await browser.context.newPage();
await page.addInitScript(fs.readFileSync(path.join(pageDir, "tests", "hostshim.js"), "utf8"));
await page.goto(`http://127.0.0.1:${host.port}/diagram.htm`);
await page.waitForFunction(() => window.kmapInstance);
await page.evaluate(() => window.__host.start(1, { animation: 0 }));
await page.waitForFunction(() => window.__host.readyCount >= 1);
// The page's long tasks (over 50 ms: input waits that long), to find the longest per load.
await page.evaluate(() => {
    window.__tasks = [];
    new PerformanceObserver((list) => window.__tasks.push(...list.getEntries().map((e) => ({ start: e.startTime, duration: e.duration })))).observe({ type: "longtask", buffered: true });
});

console.log("| nodes | layout | median ms (map answer → diagramready) | fastest | layout ms (median) | draw ms (median) | longest layout slice ms (median) | longest task ms (median) | runs |");
console.log("|---:|---|---:|---:|---:|---:|---:|---:|---|");
for (const n of sizes) {
    for (const [mode, name] of modes.filter(([m]) => onlyModes.includes(m))) {
        host.state.kb.db.diagramProps.dp = JSON.stringify({ mi: n, ml: 100, c1: 100, c2: 100, c3: 100, c4: 100, dl: mode });
        const times = [];
        const layouts = [];
        const draws = [];
        const slices = [];
        const longest = [];
        let nodes = 0;
        for (let r = 0; r < runs; r++) {
            const count = await page.evaluate(() => window.__host.readyCount);
            const since = await page.evaluate(() => performance.now());
            await page.evaluate(() => window.__host.load(1, { animation: 0 }));
            await page.waitForFunction((c) => window.__host.readyCount > c, count, { timeout: 0 });
            // Long tasks are reported a little after they end.
            await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
            longest.push(await page.evaluate((t) => Math.max(0, ...window.__tasks.filter((e) => e.start >= t).map((e) => e.duration)), since));
            slices.push(await page.evaluate(() => window.kmapInstance.timing.longestSlice || 0));
            if (process.env.BENCH_TASKS) console.log(JSON.stringify(await page.evaluate((t) => [window.kmapInstance.timing, window.__tasks.filter((e) => e.start >= t)], since)));
            const res = await page.evaluate(() => ({ t: window.__host.timings[window.__host.timings.length - 1], layout: window.kmapInstance.timing.layout, draw: window.kmapInstance.timing.draw || 0, n: window.kmapInstance.scene.nodes.length }));
            times.push(res.t);
            layouts.push(res.layout);
            draws.push(res.draw);
            nodes = res.n;
        }
        console.log(`| ${nodes} | ${name} | ${median(times).toFixed(0)} | ${Math.min(...times).toFixed(0)} | ${median(layouts).toFixed(0)} | ${median(draws).toFixed(0)} | ${median(slices).toFixed(0)} | ${median(longest).toFixed(0)} | ${times.map((t) => t.toFixed(0)).join(", ")} |`);
    }
}
await browser.close();
await host.close();
