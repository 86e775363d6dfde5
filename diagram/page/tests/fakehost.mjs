// A stand-in for the page's host during development and tests: serves dist/ and answers
// GET /processaction?q=<URL-encoded JSON request> (or a POST of the JSON text, for large
// requests) from an in-memory knowledge base.
//
//   node tests/fakehost.mjs PORT [--generate N | --empty] [--dist DIR]
//
// Extra routes for tests: /__fake/log (requests received; ?clear=1 empties it),
// /__fake/saved (the bytes of the last "savefile"), /__fake/item?id=N, /__fake/reset.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { FakeKb } from "./fake/kb.mjs";
import { dispatch } from "./fake/actions.mjs";
import { makeFixture, makeGenerated, makeEmpty } from "./fake/fixture.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

const kTypes = {
    ".htm": "text/html; charset=utf-8",
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".gif": "image/gif",
    ".svg": "image/svg+xml",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".ttf": "font/ttf",
    ".json": "application/json",
};

function send(res, status, type, body) {
    res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
    res.end(body);
}

function serveFile(res, root, urlPath) {
    const rel = decodeURIComponent(urlPath).replace(/^\/+/, "") || "diagram.htm";
    const file = path.resolve(root, rel);
    if (!file.startsWith(path.resolve(root) + path.sep)) {
        return send(res, 403, "text/plain", "forbidden");
    }
    fs.readFile(file, (err, data) => {
        if (err) {
            return send(res, 404, "text/plain", "not found");
        }
        send(res, 200, kTypes[path.extname(file).toLowerCase()] || "application/octet-stream", data);
    });
}

// Answers one request text as the desktop host would: empty text when it is not a JSON object.
export function answerText(kb, text) {
    let req;
    try {
        req = JSON.parse(text);
    } catch {
        return "";
    }
    if (req !== null && (typeof req !== "object" || Array.isArray(req))) {
        return "";
    }
    return JSON.stringify(dispatch(kb, req || {}));
}

export function startFakeHost({ port = 0, generate = 0, empty = false, dist = path.resolve(here, "..", "dist") } = {}) {
    const fresh = () => new FakeKb(empty ? makeEmpty() : generate > 0 ? makeGenerated(generate) : makeFixture());
    const state = { kb: fresh() };
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, "http://127.0.0.1");
        const isAction = url.pathname === "/processaction" || url.pathname === "/processaction.php";
        if (req.method === "POST" && isAction) {
            const parts = [];
            req.on("data", (c) => parts.push(c));
            req.on("end", () => send(res, 200, "application/json; charset=utf-8", answerText(state.kb, Buffer.concat(parts).toString("utf8"))));
            return;
        }
        if (req.method !== "GET") {
            return send(res, 405, "text/plain", "GET or POST only");
        }
        if (isAction) {
            return send(res, 200, "application/json; charset=utf-8", answerText(state.kb, url.searchParams.get("q") || ""));
        }
        if (url.pathname === "/__fake/log") {
            const body = JSON.stringify(state.kb.log);
            if (url.searchParams.get("clear")) {
                state.kb.log = [];
            }
            return send(res, 200, "application/json", body);
        }
        if (url.pathname === "/__fake/saved") {
            const last = state.kb.savedFiles[state.kb.savedFiles.length - 1];
            return last ? send(res, 200, "application/octet-stream", last.bytes) : send(res, 404, "text/plain", "none");
        }
        if (url.pathname === "/__fake/item") {
            return send(res, 200, "application/json", JSON.stringify(state.kb.item(Number(url.searchParams.get("id"))) || null));
        }
        if (url.pathname === "/__fake/reset") {
            state.kb = fresh();
            return send(res, 200, "text/plain", "ok");
        }
        return serveFile(res, dist, url.pathname);
    });
    return new Promise((resolve) => {
        server.listen(port, "127.0.0.1", () => {
            resolve({ server, port: server.address().port, state, close: () => new Promise((r) => server.close(r)) });
        });
    });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const args = process.argv.slice(2);
    const port = Number(args[0] || 8765);
    const opt = (name) => {
        const k = args.indexOf(name);
        return k >= 0 ? args[k + 1] : undefined;
    };
    const host = await startFakeHost({ port, generate: Number(opt("--generate") || 0), empty: args.includes("--empty"), dist: opt("--dist") ? path.resolve(opt("--dist")) : undefined });
    console.log(`fake host on http://127.0.0.1:${host.port}/diagram.htm`);
}
