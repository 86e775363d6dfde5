// Flowcharts of thousands of nodes: laid out in slices with progress, and a newer layout takes
// over from one still running.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openSession, waitReady } from "./harness.mjs";

const kNodes = 2000;
let s;
before(async () => {
    s = await openSession({ generate: kNodes + 100 });
});
after(async () => {
    await s.close();
});

// Whether nodes of one rank keep apart: centres on one line across the flow at least a node apart.
function overlapping(nodes, across, along, minGap) {
    const ranks = new Map();
    for (const n of nodes) {
        const key = Math.round(n[along]);
        ranks.set(key, [...(ranks.get(key) || []), n[across]]);
    }
    let count = 0;
    for (const list of ranks.values()) {
        list.sort((a, b) => a - b);
        for (let i = 1; i < list.length; i++) {
            count += list[i] - list[i - 1] < minGap - 1e-6 ? 1 : 0;
        }
    }
    return count;
}

test("a flowchart of 2000 nodes is drawn with its progress shown, nodes apart in their ranks", async () => {
    for (const [mode, across, along] of [
        [2, "x", "y"],
        [3, "y", "x"],
    ]) {
        s.kb().db.diagramProps.dp = JSON.stringify({ mi: kNodes, ml: 100, c1: 100, c2: 100, c3: 100, c4: 100, dl: mode });
        const page = await s.page();
        // Every width the progress bar takes while the page loads.
        await page.evaluate(() => {
            window.__progress = [];
            const watch = () => {
                const bar = document.querySelector(".kmap-progress");
                if (!bar) {
                    requestAnimationFrame(watch);
                    return;
                }
                new MutationObserver(() => window.__progress.push(bar.style.right)).observe(bar, { attributes: true, attributeFilter: ["style"] });
            };
            watch();
        });
        await page.evaluate(() => window.__host.start(1, { animation: 0 }));
        await waitReady(page, 1);
        const result = await page.evaluate(
            ([a, b]) => {
                const k = window.kmapInstance;
                return {
                    n: k.scene.nodes.length,
                    finite: k.scene.nodes.every((n) => Number.isFinite(n.x) && Number.isFinite(n.y)),
                    nodes: k.scene.nodes.map((n) => ({ [a]: n[a], [b]: n[b] })),
                    progress: window.__progress,
                    right: document.querySelector(".kmap-progress").style.right,
                };
            },
            [across, along],
        );
        assert.equal(result.n, kNodes);
        assert.ok(result.finite);
        // At zoom 1 a node is 125 wide and 75 high, and the separation 25.
        assert.equal(overlapping(result.nodes, across, along, mode === 2 ? 150 : 100), 0);
        assert.ok(result.progress.some((r) => /^\d+%$/.test(r) && r !== "0%"), "progress shown: " + result.progress.slice(0, 5));
        assert.equal(result.right, "", "the bar is whole again at the end");
        await page.close();
    }
});

test("a relayout started while one runs takes over; the last one is drawn", async () => {
    s.kb().db.diagramProps.dp = JSON.stringify({ mi: kNodes, ml: 100, c1: 100, c2: 100, c3: 100, c4: 100, dl: 2 });
    const page = await s.page();
    await page.evaluate(() => window.__host.start(1, { animation: 0 }));
    await waitReady(page, 1);
    const width = await page.evaluate(() => window.kmapInstance.scene.width);
    // Three stretches in one task: the first two layouts give way to the third.
    await page.evaluate(() => {
        const k = window.kmapInstance;
        window.__scenes = 0;
        const take = k.takeScene.bind(k);
        k.takeScene = (scene) => {
            window.__scenes++;
            take(scene);
        };
        k.setStretch(1.5);
        k.setStretch(0.5);
        k.setStretch(2);
    });
    await page.waitForFunction(() => {
        const k = window.kmapInstance;
        return k.layoutKey.includes("|2|") && !k.animation;
    });
    // Time for a layout that failed to give way to finish and draw over the last one.
    await page.waitForTimeout(500);
    const after = await page.evaluate(() => ({ width: window.kmapInstance.scene.width, n: window.kmapInstance.scene.nodes.length, stretch: window.kmapInstance.stretch, key: window.kmapInstance.layoutKey, scenes: window.__scenes }));
    assert.equal(after.stretch, 2);
    assert.ok(after.key.includes("|2|"));
    assert.equal(after.scenes, 1, "only the last layout made a scene");
    assert.equal(after.n, kNodes);
    // Separations grow with the stretch squared: 100 instead of 25 between nodes 125 wide.
    assert.ok(after.width > 1.3 * width, `${after.width} after ${width}`);
    await page.close();
});

test("the page has raised no script error", () => {
    assert.deepEqual(s.errors, []);
});
