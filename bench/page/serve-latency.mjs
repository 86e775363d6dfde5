// Time of one small request to trelvane-server, as the page sends it (POST with the token),
// over one kept-alive connection as every browser uses it, beside the floor of a new
// connection per request, which never waits for a delayed ACK. Median and 90th percentile.
//   node bench/page/serve-latency.mjs [--items 20000] [--runs 300]
// Needs the built server and command line tool (TRELVANE_SERVER / TRELVANE_CLI as for the
// page's end-to-end tests) and the built page (cd diagram/page && node tools/build.mjs).
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = path.resolve(here, "..", "..", "diagram", "page");
const { startServer, cli, missingHost, kTokenHeader } = await import(path.join(pageDir, "tests", "serverhost.mjs"));

const arg = (name, dflt) => {
    const k = process.argv.indexOf(name);
    return k >= 0 ? process.argv[k + 1] : dflt;
};
const items = Number(arg("--items", 20000));
const runs = Number(arg("--runs", 300));
if (missingHost()) {
    console.error(missingHost());
    process.exit(1);
}

// A chain of items in the exchange CSV: each one linked to the one before it.
const work = fs.mkdtempSync(path.join(os.tmpdir(), "serve-latency-"));
const csv = ['"{""Encoding"" : ""charset=utf-8"", ""Separator"" : "";"", ""Version"" : 1}"'];
for (let i = 1; i < items; i++) {
    csv.push(`Element ${i};folgt auf;;Element ${i - 1};;;`);
}
fs.writeFileSync(path.join(work, "kb.csv"), csv.join("\r\n") + "\r\n");
const kdb = path.join(work, "kb.kdb");
cli("new", kdb);
cli("import", kdb, path.join(work, "kb.csv"));
const host = await startServer(kdb);

function post(agent, body) {
    return new Promise((resolve, reject) => {
        const started = process.hrtime.bigint();
        const req = http.request(
            { host: "127.0.0.1", port: host.port, path: "/processaction", method: "POST", agent, headers: { "Content-Type": "text/plain;charset=UTF-8", [kTokenHeader]: host.token, "Content-Length": Buffer.byteLength(body) } },
            (res) => {
                let size = 0;
                res.on("data", (d) => (size += d.length));
                res.on("end", () => resolve({ ms: Number(process.hrtime.bigint() - started) / 1e6, size, status: res.statusCode }));
            },
        );
        req.on("error", reject);
        req.end(body);
    });
}

const quantile = (xs, q) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(s.length * q))];
};

const actions = [
    ["getdatabaseid", { action: "getdatabaseid" }],
    ["tooltip", { action: "tooltip", id: 2 }],
    ["map (root and its neighbours)", { action: "map", id: Math.floor(items / 2), search: "", maxitems: 200, maxlevel: 3, textnoterecordid: -1 }],
];
console.log(`trelvane-server on ${items} items, ${runs} requests each`);
console.log("| action | connection | median ms | p90 ms | answer bytes |");
console.log("|---|---|---:|---:|---:|");
for (const [name, req] of actions) {
    const body = JSON.stringify(req);
    for (const [kind, agent] of [
        ["kept alive", new http.Agent({ keepAlive: true, maxSockets: 1 })],
        ["new each time (floor)", new http.Agent({ keepAlive: false })],
    ]) {
        const times = [];
        let size = 0;
        for (let r = 0; r < runs + 10; r++) {
            const res = await post(agent, body);
            if (res.status !== 200) {
                throw new Error(`${name}: status ${res.status}`);
            }
            size = res.size;
            if (r >= 10) {
                times.push(res.ms);
            }
        }
        agent.destroy();
        console.log(`| ${name} | ${kind} | ${quantile(times, 0.5).toFixed(2)} | ${quantile(times, 0.9).toFixed(2)} | ${size} |`);
    }
}
await host.close();
fs.rmSync(work, { recursive: true, force: true });
