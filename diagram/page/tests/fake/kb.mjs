// The fake host's knowledge base and its actions, answering as the desktop host does.
// Undo and redo keep whole copies of the tables: small, and exact for the page's purposes.
const clone = (v) => structuredClone(v);
const num = (v, d) => {
    if (v === undefined || v === null) {
        return d;
    }
    if (typeof v === "boolean") {
        return v ? 1 : 0;
    }
    const n = Number(v);
    return Number.isFinite(n) ? Math.trunc(n) : d;
};
const str = (v, d = "") => (typeof v === "string" ? v : d);

function idSet(text) {
    if (typeof text !== "string" || text === "") {
        return new Set();
    }
    try {
        const v = JSON.parse(text);
        return new Set(Array.isArray(v) ? v.map((x) => Math.trunc(Number(x))) : []);
    } catch {
        return new Set();
    }
}

function plainName(name) {
    if (!/^<html>/i.test(name)) {
        return name;
    }
    return name
        .replace(/<br\s*\/?>/gi, " ")
        .replace(/<[^>]*>/g, "")
        .replace(/&nbsp;/g, " ")
        .replace(/&lt;/g, "<")
        .replace(/&gt;/g, ">")
        .replace(/&quot;/g, '"')
        .replace(/&amp;/g, "&");
}

function noteText(content) {
    let t = content.replace(/\r/g, "");
    while (t.includes(" \n")) {
        t = t.replace(/ \n/g, "\n");
    }
    while (t.includes("\n\n\n")) {
        t = t.replace(/\n\n\n/g, "\n\n");
    }
    return t.replace(/\n/g, "<br>");
}

export class FakeKb {
    constructor(data) {
        this.db = clone(data);
        this.undo = []; // {description, snapshot}
        this.redo = [];
        this.log = [];
        this.savedFiles = [];
    }

    // --- reading helpers ---
    item(id) {
        return this.db.items.find((i) => i.id === id) || null;
    }

    relation(id) {
        return this.db.relations.find((r) => r.id === id) || null;
    }

    itemTemplate(id) {
        return this.db.itemTemplates.find((t) => t.id === id) || null;
    }

    relationTemplate(id) {
        return this.db.relationTemplates.find((t) => t.id === id) || null;
    }

    itemInherited(id) {
        const i = this.item(id);
        if (!i) {
            return null;
        }
        const t = this.itemTemplate(i.ti) || {};
        return { ...i, name: i.name || t.name || "", description: i.description || t.description || "", url: i.url || t.url || "" };
    }

    relationInherited(id) {
        const r = this.relation(id);
        if (!r) {
            return null;
        }
        const t = this.relationTemplate(r.tr) || {};
        return {
            ...r,
            name: r.name || t.name || "",
            back: r.back || t.back || "",
            description: r.description || t.description || "",
            url: r.url || t.url || "",
            visible: t.id !== undefined ? t.vis : r.vis,
        };
    }

    attachmentsOf(itemId) {
        return this.db.itemAttachments.filter((a) => a.item === itemId).sort((a, b) => a.seq - b.seq);
    }

    record(id) {
        return this.db.repository.find((r) => r.id === id) || null;
    }

    textNoteRecord(itemId) {
        for (const a of this.attachmentsOf(itemId)) {
            const r = this.record(a.record);
            if (r && r.mime === "text/html") {
                return { record: r.id, attachment: a.id };
            }
        }
        return { record: -1, attachment: -1 };
    }

    // The search text index: one entry per word start of the lower-cased plain name.
    searchEntries() {
        const entries = [];
        for (const i of this.db.items) {
            const inh = this.itemInherited(i.id);
            const text = plainName(inh.name).toLowerCase();
            for (let p = 0; p < text.length; p++) {
                if (p === 0 || /[\s\-_,.;:()]/.test(text[p - 1])) {
                    if (!/[\s]/.test(text[p])) {
                        entries.push({ item: i.id, start: p, text: text.slice(p) });
                    }
                }
            }
        }
        return entries.sort((a, b) => (a.text < b.text ? -1 : a.text > b.text ? 1 : 0));
    }

    findItemBySearchText(text) {
        let t = text.toLowerCase();
        const entries = this.searchEntries();
        while (t.length > 0) {
            const rows = entries.filter((e) => e.text.startsWith(t)).slice(0, 200);
            if (rows.length) {
                const first = rows.find((r) => r.start === 0) || rows[0];
                return first.item;
            }
            t = t.slice(0, -1);
        }
        return -1;
    }

    // --- change bracket ---
    change(description, fn) {
        const before = clone(this.db);
        const changed = fn();
        if (changed === false) {
            this.db = before;
            return false;
        }
        this.undo.unshift({ description, snapshot: before });
        this.redo = [];
        return true;
    }

    // --- map assembly ---
    relationList(itemId, level) {
        const rows = [];
        for (const r of this.db.relations) {
            if (r.from !== itemId && r.to !== itemId) {
                continue;
            }
            const inh = this.relationInherited(r.id);
            if (inh.visible < level) {
                continue;
            }
            const outgoing = r.from === itemId;
            const asTo = !outgoing;
            rows.push({
                relationID: r.id,
                relationTemplateID: r.tr,
                relatedItemID: outgoing ? r.to : r.from,
                forward: outgoing || (asTo && inh.back !== ""),
                name: asTo && inh.back !== "" ? inh.back : inh.name,
                directLinkURL: inh.url,
                properties: r.props,
                order: r.id,
            });
        }
        return rows.sort((a, b) => a.order - b.order);
    }

    previewOf(itemId, imageCache) {
        const out = { k: "", f: 0, s: 0 };
        if (imageCache.has(itemId)) {
            return out;
        }
        let taken = false;
        for (const a of this.attachmentsOf(itemId)) {
            const r = this.record(a.record);
            let p = {};
            try {
                p = JSON.parse(r.props || "{}") || {};
            } catch {}
            if (!taken && r.preview) {
                out.k = r.preview;
                out.f = p.ift ? 1 : 0;
                taken = true;
            }
            if (p.sp) {
                out.s = 1;
                break;
            }
        }
        return out;
    }

    nodeOf(id, level, parent, imageCache) {
        const it = this.itemInherited(id);
        const pv = this.previewOf(id, imageCache);
        return {
            i: id,
            n: it.name,
            d: it.description ? 1 : 0,
            ti: it.ti,
            l: level,
            p: parent,
            c: 0,
            mr: 0,
            hr: 0,
            a: this.textNoteRecord(id).record,
            k: pv.k,
            f: pv.f,
            s: pv.s,
            u: it.url,
            o: this.item(id).props,
        };
    }

    map(req) {
        const ans = { i: [], r: [], it: [], rt: [], a: null, ui: this.undo.map((u) => u.description), ri: this.redo.map((u) => u.description), p: "", bm: "", d: -1, n: 0, l: 0 };
        let root = num(req.id, -1);
        const search = str(req.search);
        let maxItems = num(req.maxitems, 100);
        let maxLevel = num(req.maxlevel, 100);
        const limits = [1, 2, 3, 4].map((k) => num(req["maxchildslevel" + k], 100));
        const crossLinks = num(req.crosslinks, 0) !== 0;
        const hierarchical = num(req.hierarchical, 0) !== 0;
        const imageCache = idSet(req.imagecache);
        const exItems = idSet(req.excludeitemids);
        const exItemT = idSet(req.excludeitemtemplateids);
        const exRel = idSet(req.excluderelationids);
        const exRelT = idSet(req.excluderelationtemplateids);
        if (search) {
            const found = this.findItemBySearchText(search);
            if (found >= 0) {
                root = found;
            }
        }
        if (root < 0 || !this.item(root)) {
            root = this.db.items.length ? this.db.items[0].id : -1;
        }
        const dp = this.db.diagramProps.dp;
        if (dp !== undefined) {
            ans.p = dp;
            let o = null;
            try {
                o = JSON.parse(dp);
            } catch {}
            if (o && typeof o === "object") {
                const m = (k) => (o[k] !== undefined ? num(o[k], 100) : 100);
                if (maxItems < 0) maxItems = m("mi");
                if (maxLevel < 0) maxLevel = m("ml");
                ["c1", "c2", "c3", "c4"].forEach((k, i) => {
                    if (limits[i] < 0) limits[i] = m(k);
                });
            }
        }
        if (maxItems < 1) maxItems = 100;
        if (maxLevel < 1) maxLevel = 100;
        const limit = (i) => (limits[i] > 0 ? limits[i] : 100);
        if (num(req.bookmarks, 0) && this.db.diagramProps.bookmarks !== undefined) {
            ans.bm = this.db.diagramProps.bookmarks;
        }
        if (root < 0) {
            return ans;
        }
        const nodes = ans.i;
        const index = new Map();
        const drawn = new Set();
        const tSet = new Set();
        const rtSet = new Set();
        const edges = [];
        const addNode = (id, level, parent) => {
            const node = this.nodeOf(id, level, parent, imageCache);
            index.set(id, nodes.length);
            nodes.push(node);
            if (node.ti >= 0) tSet.add(node.ti);
            return node;
        };
        addNode(root, 0, -1);
        const note = this.textNoteRecord(root).record;
        if (num(req.updatetextnote, 1) && note >= 0) {
            ans.a = { r: note, h: null };
            if (num(req.textnoterecordid, -1) !== note) {
                const rec = this.record(note);
                ans.a.h = rec.data.length ? rec.data : rec.content ? noteText(rec.content) : null;
            }
        }
        const excluded = (e) => {
            const related = this.item(e.relatedItemID);
            return exItems.has(e.relatedItemID) || (related && exItemT.has(related.ti)) || exRel.has(e.relationID) || exRelT.has(e.relationTemplateID);
        };
        const pushEdge = (p, e, w) => {
            const pid = nodes[p].i;
            edges.push({ r: e.relationID, tr: e.relationTemplateID, f: e.forward ? pid : e.relatedItemID, t: e.forward ? e.relatedItemID : pid, s: "", l: e.name, u: e.directLinkURL, o: e.properties, w });
            drawn.add(e.relationID);
        };
        // Level 1.
        let added = 0;
        for (const e of this.relationList(root, 1)) {
            if (added < limit(0) && nodes.length < maxItems) {
                if (excluded(e)) {
                    nodes[0].hr++;
                    continue;
                }
                if (!index.has(e.relatedItemID)) {
                    addNode(e.relatedItemID, 1, 0);
                    nodes[0].c++;
                    added++;
                }
                pushEdge(0, e, 1.0);
            } else if (!index.has(e.relatedItemID)) {
                nodes[0].mr++;
            }
        }
        // Deeper levels.
        let level = 2;
        let first = 1;
        while (hierarchical || level <= maxLevel) {
            const end = nodes.length;
            if (first === end) break;
            const lim = limit(Math.min(level, 4) - 1);
            for (let p = first; p < end; p++) {
                let newChildren = 0;
                for (const e of this.relationList(nodes[p].i, level)) {
                    let w = 0.25;
                    let isNew = false;
                    if (newChildren < lim && nodes.length < maxItems) {
                        if (hierarchical && level > maxLevel) {
                            if (drawn.has(e.relationID)) continue;
                            if (e.forward || index.has(e.relatedItemID)) {
                                nodes[p].mr++;
                                continue;
                            }
                        }
                        if (excluded(e)) {
                            nodes[p].hr++;
                            continue;
                        }
                        if (!index.has(e.relatedItemID)) {
                            addNode(e.relatedItemID, level, p);
                            nodes[p].c++;
                            newChildren++;
                            w = 1.0;
                            isNew = true;
                        }
                        if ((!crossLinks && !isNew) || drawn.has(e.relationID)) continue;
                        pushEdge(p, e, w);
                        const other = nodes[index.get(e.relatedItemID)];
                        if (!isNew && other.mr !== 0) other.mr--;
                    } else if (!index.has(e.relatedItemID)) {
                        nodes[p].mr++;
                    }
                }
            }
            first = end;
            level++;
        }
        // Last level.
        for (let q = first; q < nodes.length; q++) {
            for (const e of this.relationList(nodes[q].i, nodes[q].l)) {
                if (drawn.has(e.relationID)) continue;
                if (index.has(e.relatedItemID)) {
                    if (exRel.has(e.relationID) || exRelT.has(e.relationTemplateID)) {
                        nodes[q].hr++;
                    } else if (crossLinks) {
                        pushEdge(q, e, 0.25);
                        nodes[q].c++;
                        const other = nodes[index.get(e.relatedItemID)];
                        if (other.mr !== 0) other.mr--;
                    }
                } else {
                    nodes[q].mr++;
                }
            }
        }
        // Edges out with their pair numbers.
        const lastOfKey = new Map();
        for (const e of edges) {
            if (!index.has(e.t)) continue;
            const key = Math.min(e.f, e.t) + "=" + Math.max(e.f, e.t);
            const prev = lastOfKey.get(key);
            e.n = prev ? prev.n + 1 : 0;
            e.c = prev ? prev.c + 1 : 1;
            ans.r.push(e);
            lastOfKey.set(key, e);
            if (e.tr >= 0) rtSet.add(e.tr);
        }
        for (const e of ans.r) {
            e.c = lastOfKey.get(Math.min(e.f, e.t) + "=" + Math.max(e.f, e.t)).c;
        }
        for (const ti of tSet) {
            const t = this.itemTemplate(ti);
            if (t) ans.it.push({ ti, tn: t.name, o: t.props });
        }
        for (const tr of rtSet) {
            const t = this.relationTemplate(tr);
            if (t) ans.rt.push({ tr, tn: t.name, o: t.props });
        }
        return ans;
    }
}
