// CPU time of the page's layouts alone, in node, on maps of the fake host's generated
// knowledge base: best of 3 per size and mode. CPU time, unlike the in-page figures of
// bench.mjs, does not grow when other work shares the machine.
//   node bench/page/layout-cpu.mjs
import path from "node:path";
import { fileURLToPath } from "node:url";

const page = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "diagram", "page");
const { buildGraph } = await import(path.join(page, "src", "graph.js"));
const { placeGraph } = await import(path.join(page, "src", "layout.js"));
const { FakeKb } = await import(path.join(page, "tests", "fake", "kb.mjs"));
const { makeGenerated } = await import(path.join(page, "tests", "fake", "fixture.mjs"));

const kb = new FakeKb(makeGenerated(2100));
const names = ["mind map (radial + forces)", "mind map draft (radial)", "flowchart top-down (layered)", "flowchart left-right (layered)"];
console.log("| nodes | edges | layout | CPU ms (best of 3) | force rounds |");
console.log("|---:|---:|---|---:|---:|");
for (const n of [100, 500, 2000]) {
    const answer = kb.map({ id: 1, maxitems: n, crosslinks: 1 });
    const graph = buildGraph(answer.i, answer.r);
    for (let mode = 0; mode < 4; mode++) {
        const runs = n >= 2000 && mode >= 2 ? 1 : 3;
        let best = Infinity;
        let rounds = 0;
        for (let k = 0; k < runs; k++) {
            const before = process.cpuUsage();
            // The clock never advances, so the force layout always runs its 100 rounds.
            rounds = placeGraph(graph, { mode, stretch: 1, now: () => 0 }).rounds;
            const used = process.cpuUsage(before);
            best = Math.min(best, (used.user + used.system) / 1000);
        }
        console.log(`| ${graph.n} | ${graph.links.length} | ${names[mode]} | ${best.toFixed(0)} | ${rounds} |`);
    }
}
