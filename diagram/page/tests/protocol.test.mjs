// The host's names of the protocol (DiagramProtocol.h) and the page's (protocol.js) must agree:
// a name renamed on one side only would make requests the other side does not understand.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Action, Req, MapKey } from "../src/protocol.js";

const header = fs.readFileSync(
    path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "DiagramProtocol.h"), "utf8");

// The quoted names of one C++ namespace of the header.
function namesOf(ns) {
    const body = header.match(new RegExp(`namespace ${ns} \\{([\\s\\S]*?)\\} // namespace ${ns}\\b`));
    assert.ok(body, `namespace ${ns} not found in DiagramProtocol.h`);
    return new Set([...body[1].matchAll(/"([^"]+)"/g)].map((m) => m[1]));
}

const valuesOf = (object) => new Set(Object.values(object).flat());
const sorted = (set) => [...set].sort();

// Sent by the page for its web host, which reads them; the desktop host has no use for them.
const kWebHostOnly = new Set(["database", "undotext"]);

test("every action has the same name in the host and the page", () => {
    assert.deepEqual(sorted(valuesOf(Action)), sorted(namesOf("action")));
});

test("every request key the host reads is the page's, and the page sends no key the host does not know", () => {
    const host = namesOf("key");
    const page = valuesOf(Req);
    assert.deepEqual(sorted([...host].filter((k) => !page.has(k))), [], "read by the host, unknown to the page");
    assert.deepEqual(sorted([...page].filter((k) => !host.has(k) && !kWebHostOnly.has(k))), [],
        "sent by the page, unknown to the host");
});

test("the members of the map answer the page reads are the ones the host writes", () => {
    const host = namesOf("map");
    assert.deepEqual(sorted([...valuesOf(MapKey)].filter((k) => !host.has(k))), []);
});
