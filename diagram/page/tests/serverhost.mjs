// The real web host for end-to-end tests: a knowledge base made by trelvane-cli from a CSV
// fixture, served with the page by trelvane-server on a free port of 127.0.0.1.
//
// TRELVANE_SERVER names the server binary (default: build/bin/ of the repository) and
// TRELVANE_CLI the command line tool (default: beside the server).
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = path.resolve(here, "..");
export const kServer = path.resolve(pageDir, process.env.TRELVANE_SERVER || "../../build/bin/trelvane-server");
export const kCli = path.resolve(pageDir, process.env.TRELVANE_CLI || path.join(path.dirname(kServer), "trelvane-cli"));
export const kFixtures = path.resolve(here, "fixtures");

function executable(file) {
    try {
        fs.accessSync(file, fs.constants.X_OK);
        return true;
    } catch {
        return false;
    }
}

// Why the real host cannot run here, or "" when it can.
export function missingHost() {
    const missing = [kServer, kCli].filter((f) => !executable(f));
    return missing.length ? `no ${missing.join(" and no ")} (build them or set TRELVANE_SERVER)` : "";
}

export function cli(...args) {
    return execFileSync(kCli, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// A new knowledge base in dir: the CSV imported, then each request run through the dispatcher.
export function makeKnowledgeBase(dir, csvFile, requests = []) {
    const kdb = path.join(dir, "fixture.kdb");
    cli("new", kdb);
    cli("import", kdb, csvFile);
    for (const r of requests) {
        cli("request", kdb, JSON.stringify(r));
    }
    return kdb;
}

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

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the server on kdb; resolves once it answers. Another program may take the free port
// before the server binds it: the server then ends at once, and the next port is tried.
export async function startServer(kdb, { dist = path.resolve(pageDir, "dist") } = {}) {
    let lastError = "";
    for (let attempt = 0; attempt < 5; attempt++) {
        const port = await freePort();
        const child = spawn(kServer, ["serve", kdb, "--port", String(port), "--root", dist], { stdio: ["ignore", "ignore", "pipe"] });
        let stderr = "";
        child.stderr.on("data", (d) => (stderr += d));
        const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
        let ended = null;
        exited.then((e) => (ended = e));
        // The knowledge base may need a moment to open; the wait ends when the server answers,
        // ends, or has not answered after some 15 seconds.
        for (let k = 0; k < 300 && !ended; k++) {
            // The server prints the page's address with the token of this start before it listens.
            const token = /#token=([0-9a-f]+)/.exec(stderr)?.[1];
            try {
                const res = token && (await fetch(`http://127.0.0.1:${port}/processaction`, { method: "POST", headers: { [kTokenHeader]: token }, body: '{"action":"getdatabaseid"}' }));
                if (res && res.ok) {
                    return hostOf(child, exited, port, token, () => stderr);
                }
            } catch {
                // Not listening yet.
            }
            await pause(50);
        }
        if (!ended) {
            child.kill("SIGKILL");
            await exited;
        }
        lastError = `trelvane-server on port ${port}: ${stderr.trim() || "no answer"}`;
    }
    throw new Error(lastError);
}

export const kTokenHeader = "X-Trelvane-Token";

function hostOf(child, exited, port, token, stderr) {
    const base = `http://127.0.0.1:${port}`;
    // A test run that dies must not leave the server behind.
    const killOnExit = () => child.kill("SIGKILL");
    process.once("exit", killOnExit);
    return {
        base,
        port,
        token,
        // The page as the printed address opens it.
        pageUrl: `${base}/diagram.htm#token=${token}`,
        stderr,
        // One request to the dispatcher, as the page sends it; the parsed answer, or null.
        async request(req) {
            const res = await fetch(base + "/processaction", { method: "POST", headers: { "Content-Type": "text/plain;charset=UTF-8", [kTokenHeader]: token }, body: JSON.stringify(req) });
            const text = await res.text();
            return text === "" ? null : JSON.parse(text);
        },
        // Stops the server, which saves the knowledge base; resolves with its exit.
        async close() {
            process.removeListener("exit", killOnExit);
            if (child.exitCode === null && child.signalCode === null) {
                child.kill("SIGTERM");
            }
            // A server that does not end on its own is ended, and the caller sees the signal.
            const guard = setTimeout(() => child.kill("SIGKILL"), 20000);
            const end = await exited;
            clearTimeout(guard);
            return end;
        },
    };
}
