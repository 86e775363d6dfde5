// The only module that talks to the host. Requests go out strictly one after another: the next
// one leaves only when the previous answer has arrived, so the host sees them in page order.
import { Action, Req } from "./protocol.js";

export const TransportKind = Object.freeze({
    Desktop: "desktop",
    Controller: "controller",
    JsInterface: "jsinterface",
    Web: "web",
});

// The web host answers GET <baseurl>processaction<scriptextension>?q=<URL-encoded JSON request>.
// A request whose address would be longer than kMaxGetUrl (imports, pictures) is sent as the
// body of a POST to the same address instead, since servers limit the length of a request line.
export const WebQueryKey = "q";
export const kMaxGetUrl = 6000;

export function webActionUrl(options) {
    const base = (options && options.baseurl) || "";
    const ext = options && options.scriptextension !== undefined ? options.scriptextension : "";
    return base + "processaction" + ext;
}

export function webRequestUrl(options, jsonText) {
    return webActionUrl(options) + "?" + WebQueryKey + "=" + encodeURIComponent(jsonText);
}

// A host that gives the page a token in its address (the "token" key of the fragment, which
// no browser sends to a server) answers only requests that carry it in this header, and only
// by POST: a page of another site can neither read the token nor send the header.
export const WebTokenHeader = "X-Trelvane-Token";

export function webToken(win) {
    const hash = (win && win.location && win.location.hash) || "";
    return new URLSearchParams(hash.replace(/^#/, "")).get("token") || "";
}

// How a web host request is fetched: GET with the text in the address, or POST when too long
// or when the host asked for a token.
export function webFetchArgs(options, jsonText, token = "") {
    if (token) {
        return [webActionUrl(options), { method: "POST", cache: "no-store", headers: { "Content-Type": "text/plain;charset=UTF-8", [WebTokenHeader]: token }, body: jsonText }];
    }
    const url = webRequestUrl(options, jsonText);
    if (url.length <= kMaxGetUrl) {
        return [url, { cache: "no-store" }];
    }
    return [webActionUrl(options), { method: "POST", cache: "no-store", headers: { "Content-Type": "text/plain;charset=UTF-8" }, body: jsonText }];
}

// Picks the first transport the window offers, in the order the hosts are known. onRefused is
// called when a web host refuses a request (403): the page was opened without its token.
export function detectTransport(win, options, onRefused) {
    const ext = win.external;
    if (ext && typeof ext.AjaxForCPP === "function") {
        // The desktop host answers either with the text or with a promise of it.
        return { kind: TransportKind.Desktop, send: (text) => Promise.resolve(ext.AjaxForCPP(text)) };
    }
    if (win.TrelvaneControler) {
        const c = win.TrelvaneControler.controller || win.TrelvaneControler;
        return { kind: TransportKind.Controller, send: (text) => Promise.resolve(c.processAction(text)) };
    }
    if (win.JSInterface && typeof win.JSInterface.processAction === "function") {
        const js = win.JSInterface;
        return {
            kind: TransportKind.JsInterface,
            send: (text) =>
                new Promise((resolve) => win.setTimeout(() => resolve(js.processAction(text)), 1)),
        };
    }
    const token = webToken(win);
    return {
        kind: TransportKind.Web,
        send: (text) =>
            win.fetch(...webFetchArgs(options, text, token)).then((r) => {
                if (r.status === 403 && onRefused) {
                    onRefused();
                }
                return r.ok ? r.text() : "";
            }),
    };
}

// Actions that only the desktop host understands, and ones it ignores.
const kDesktopOnly = new Set([
    Action.DiagramReady,
    Action.OnItemSelected,
    Action.OnRelationSelected,
    Action.OnItemModified,
    Action.OnRelationModified,
]);
const kOtherHostsOnly = new Set(["fullscreen", "launchfile", "loadfile"]);

export function parseAnswer(text) {
    if (typeof text !== "string") {
        return text === undefined ? null : text;
    }
    if (text === "") {
        return null;
    }
    try {
        return JSON.parse(text);
    } catch {
        return null;
    }
}

export class Bridge {
    // transport: a fixed transport, or a function that finds one; a found web transport is
    // looked for again before each request, since the desktop host's object may be set up
    // only after the page has started (Qt WebChannel connects asynchronously).
    constructor(transport) {
        this.detect = typeof transport === "function" ? transport : null;
        this.transport = this.detect ? this.detect() : transport;
        this.database = "";
        this.tail = Promise.resolve();
        this.sent = 0;
    }

    get kind() {
        return this.transport.kind;
    }

    // Whether the host would act on this action at all.
    accepts(action) {
        if (kDesktopOnly.has(action)) {
            return this.kind === TransportKind.Desktop;
        }
        if (kOtherHostsOnly.has(action)) {
            return this.kind !== TransportKind.Desktop;
        }
        return true;
    }

    // Sends one request after all earlier ones have been answered; resolves with the parsed
    // answer, or null when the host failed or does not take the action.
    request(req) {
        if (this.detect && this.transport.kind === TransportKind.Web) {
            this.transport = this.detect();
        }
        if (!this.accepts(req[Req.Action])) {
            return Promise.resolve(null);
        }
        const body = Object.assign({}, req);
        if (body[Req.Database] === undefined) {
            body[Req.Database] = this.database;
        }
        const text = JSON.stringify(body);
        const run = () =>
            this.transport.send(text).then(parseAnswer, (err) => {
                console.warn("kmap: request failed", req[Req.Action], err);
                return null;
            });
        const result = this.tail.then(run, run);
        this.tail = result.then(
            () => undefined,
            () => undefined,
        );
        this.sent += 1;
        return result;
    }
}
