// The page's CSV layout: one row per relation (or per lone item), the item columns first, then
// the relation, then the target item. Import matches existing categories, items and relations
// and sends the rest to the host in chunks.

export const kChunkItems = 100;

// Column roles and the header names that mean them (German and English, lower case).
const kColumnNames = {
    item: ["element", "item", "name", "von", "from", "quelle", "source"],
    category: ["kategorie", "category", "vorlage", "template"],
    description: ["beschreibung", "description"],
    link: ["link", "direktlink", "url"],
    note: ["notiz", "note"],
    relation: ["verbindung", "relation", "beziehung"],
    back: ["rückverbindung", "rückwärtsname", "back", "backname"],
    relationDescription: ["verbindungsbeschreibung", "relation description"],
    relationCategory: ["verbindungskategorie", "relation category"],
    target: ["zielelement", "ziel", "target", "nach", "to"],
    targetCategory: ["zielkategorie", "target category"],
    targetDescription: ["zielbeschreibung", "target description"],
    targetLink: ["ziellink", "target link"],
    targetNote: ["zielnotiz", "target note"],
};

export function columnRole(header) {
    const h = String(header || "").trim().toLowerCase();
    for (const [role, names] of Object.entries(kColumnNames)) {
        if (names.includes(h)) {
            return role;
        }
    }
    return null;
}

// Which column holds what: from the header when the first row names an item column, else by
// the number of columns (1: items; 2: item, target; 3 or more: item, relation, target).
export function columnMap(rows) {
    const first = rows[0] || [];
    const roles = first.map(columnRole);
    if (roles.includes("item")) {
        const map = {};
        roles.forEach((r, k) => {
            if (r && map[r] === undefined) {
                map[r] = k;
            }
        });
        return { map, header: true };
    }
    const width = rows.reduce((m, r) => Math.max(m, r.length), 0);
    if (width <= 1) {
        return { map: { item: 0 }, header: false };
    }
    if (width === 2) {
        return { map: { item: 0, target: 1 }, header: false };
    }
    return { map: { item: 0, relation: 1, target: 2 }, header: false };
}

// Rows (arrays of cells) to records {from, relation, to}; empty rows are skipped.
export function readRecords(rows) {
    const { map, header } = columnMap(rows);
    const cell = (row, role) => (map[role] === undefined ? "" : String(row[map[role]] ?? "").trim());
    const records = [];
    for (const row of header ? rows.slice(1) : rows) {
        const name = cell(row, "item");
        const target = cell(row, "target");
        if (!name && !target) {
            continue;
        }
        const side = (n, prefix) => ({
            name: n,
            category: cell(row, prefix ? "targetCategory" : "category"),
            description: cell(row, prefix ? "targetDescription" : "description"),
            link: cell(row, prefix ? "targetLink" : "link"),
            note: cell(row, prefix ? "targetNote" : "note"),
        });
        records.push({
            from: name ? side(name, false) : null,
            relation: {
                name: cell(row, "relation"),
                back: cell(row, "back"),
                description: cell(row, "relationDescription"),
                category: cell(row, "relationCategory"),
            },
            to: target ? side(target, true) : null,
        });
    }
    return records;
}

const lc = (s) => String(s || "").toLowerCase();

// Builds the import: new templates (temporary ids -2, -3, …), items (existing ones with their
// id, new ones with temporary ids) and relations, from records and the "getalldata" answer.
export function planImport(records, all) {
    const itemT = new Map((all.it || []).map((t) => [lc(t.tn), t.ti]));
    const relT = new Map((all.rt || []).map((t) => [lc(t.tn), t.tr]));
    const existingItems = new Map((all.i || []).map((i) => [i.ti + "\u0000" + lc(i.n), i.i]));
    const existingRels = new Map((all.r || []).map((r) => [r.tr + "\u0000" + r.f + "\u0000" + r.t, r.r]));
    const plan = { it: [], rt: [], items: [], relations: [] };
    let nextTemp = -2;
    const itemTemplate = (name) => {
        if (!name) {
            return -1;
        }
        if (!itemT.has(lc(name))) {
            const id = nextTemp--;
            itemT.set(lc(name), id);
            plan.it.push({ ti: id, tn: name, tp: "" });
        }
        return itemT.get(lc(name));
    };
    let nextRelTemp = -2;
    const relationTemplate = (name) => {
        if (!name) {
            return -1;
        }
        if (!relT.has(lc(name))) {
            const id = nextRelTemp--;
            relT.set(lc(name), id);
            plan.rt.push({ tr: id, tn: name });
        }
        return relT.get(lc(name));
    };
    const planned = new Map();
    let nextItem = -2;
    const item = (side) => {
        const ti = itemTemplate(side.category);
        const key = ti + "\u0000" + lc(side.name);
        let entry = planned.get(key);
        if (!entry) {
            const existing = existingItems.get(key);
            entry = { i: existing !== undefined ? existing : nextItem--, ti, n: side.name, d: "", u: "", a: "" };
            planned.set(key, entry);
            plan.items.push(entry);
        }
        // Later rows fill what earlier ones left empty.
        entry.d = entry.d || side.description;
        entry.u = entry.u || side.link;
        entry.a = entry.a || side.note;
        return entry.i;
    };
    const seenRel = new Set();
    for (const rec of records) {
        const f = rec.from ? item(rec.from) : null;
        const t = rec.to ? item(rec.to) : null;
        if (f === null || t === null) {
            continue;
        }
        const tr = relationTemplate(rec.relation.category);
        const key = tr + "\u0000" + f + "\u0000" + t;
        const existing = f >= 0 && t >= 0 && tr >= -1 ? existingRels.get(key) : undefined;
        const rid = existing !== undefined ? existing : -1;
        if (rid >= 0 && seenRel.has(rid)) {
            continue;
        }
        if (rid >= 0) {
            seenRel.add(rid);
        }
        plan.relations.push({ r: rid, f, t, tr, n: rec.relation.name, b: rec.relation.back, d: rec.relation.description });
    }
    return plan;
}

// Cuts the plan into "importdata" objects of at most size items. Templates go with the first
// chunk; a relation goes with the chunk that holds the later of its two items.
export function chunkImport(plan, size = kChunkItems) {
    const count = Math.max(1, Math.ceil(plan.items.length / size));
    const chunks = [];
    const chunkOfItem = new Map();
    for (let k = 0; k < count; k++) {
        const items = plan.items.slice(k * size, (k + 1) * size);
        items.forEach((it) => chunkOfItem.set(it.i, k));
        chunks.push({ f: k === 0 ? 1 : 0, l: k === count - 1 ? 1 : 0, u: -1, it: k === 0 ? plan.it : [], rt: k === 0 ? plan.rt : [], i: items.map(toItemObject), r: [] });
    }
    for (const r of plan.relations) {
        const k = Math.max(chunkOfItem.get(r.f) ?? 0, chunkOfItem.get(r.t) ?? 0);
        chunks[k].r.push({ ...r });
    }
    return chunks;
}

function toItemObject(e) {
    const o = { i: e.i, ti: e.ti, n: e.n, d: e.d, u: e.u, a: e.a };
    if (e.a) {
        o.an = e.n;
        o.at = e.a.replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim();
        o.ad = "";
    }
    return o;
}

// Collects the ids the host handed out ("tit", "trt", "ti") into maps of temporary → real id.
export function collectIds(maps, answer) {
    const take = (from, to) => {
        for (const [k, v] of Object.entries(from || {})) {
            const id = Number(k);
            if (id < -1 && Number.isInteger(v)) {
                to.set(id, v);
            }
        }
    };
    take(answer && answer.tit, maps.itemTemplates);
    take(answer && answer.trt, maps.relationTemplates);
    take(answer && answer.ti, maps.items);
    return maps;
}

export function emptyIdMaps() {
    return { itemTemplates: new Map(), relationTemplates: new Map(), items: new Map() };
}

// Replaces temporary ids of earlier chunks with the ids the host reported; u is the previous
// answer's "u".
export function rewriteChunk(chunk, maps, u) {
    const swap = (id, map) => (id < -1 && map.has(id) ? map.get(id) : id);
    return {
        ...chunk,
        u: u === undefined ? chunk.u : u,
        i: chunk.i.map((it) => ({ ...it, ti: swap(it.ti, maps.itemTemplates) })),
        r: chunk.r.map((r) => ({ ...r, f: swap(r.f, maps.items), t: swap(r.t, maps.items), tr: swap(r.tr, maps.relationTemplates) })),
    };
}

// --- export ---

// columns: {id, in, iu, rn, rb, rd} as 0/1, the "getalldata" filter.
export function exportRows(all, columns, cols, noCategory = "") {
    const itemT = new Map((all.it || []).map((t) => [t.ti, t.tn]));
    const relT = new Map((all.rt || []).map((t) => [t.tr, t.tn]));
    const items = new Map((all.i || []).map((i) => [i.i, i]));
    const relCount = new Map();
    const outgoing = new Map();
    const touched = new Set();
    for (const r of all.r || []) {
        if (!items.has(r.f) || !items.has(r.t)) {
            continue;
        }
        for (const end of [r.f, r.t]) {
            const ti = items.get(end).ti;
            relCount.set(ti, (relCount.get(ti) || 0) + 1);
            touched.add(end);
        }
        if (!outgoing.has(r.f)) {
            outgoing.set(r.f, []);
        }
        outgoing.get(r.f).push(r);
    }
    const catName = (ti) => (ti >= 0 ? itemT.get(ti) || "" : noCategory);
    const groups = [...new Set((all.i || []).map((i) => i.ti))].sort(
        (a, b) => (relCount.get(b) || 0) - (relCount.get(a) || 0) || catName(a).localeCompare(catName(b)),
    );
    const header = [cols.item, cols.category];
    const on = (k) => Number(columns[k]) === 1;
    const itemCols = (prefix) => {
        const h = [];
        if (on("id")) h.push(prefix ? cols.targetDescription : cols.description);
        if (on("iu")) h.push(prefix ? cols.targetLink : cols.link);
        if (on("in")) h.push(prefix ? cols.targetNote : cols.note);
        return h;
    };
    header.push(...itemCols(false));
    if (on("rn")) header.push(cols.relation);
    if (on("rb")) header.push(cols.back);
    if (on("rd")) header.push(cols.relationDescription);
    header.push(cols.relationCategory, cols.target, cols.targetCategory, ...itemCols(true));
    const described = new Set();
    const details = (it) => {
        if (described.has(it.i)) {
            return itemCols(false).map(() => "");
        }
        described.add(it.i);
        const d = [];
        if (on("id")) d.push(it.d || "");
        if (on("iu")) d.push(it.u || "");
        if (on("in")) d.push(it.a || "");
        return d;
    };
    const rows = [header];
    const emptyRelation = () => [on("rn") ? "" : null, on("rb") ? "" : null, on("rd") ? "" : null].filter((c) => c !== null);
    for (const ti of groups) {
        const members = (all.i || []).filter((i) => i.ti === ti).sort((a, b) => String(a.n).localeCompare(String(b.n)));
        for (const it of members) {
            const rels = outgoing.get(it.i) || [];
            if (rels.length === 0) {
                // An item that is only a target is described on the row of its relation.
                if (!touched.has(it.i)) {
                    rows.push([it.n, catName(it.ti), ...details(it), ...emptyRelation(), "", "", "", ...itemCols(true).map(() => "")]);
                }
                continue;
            }
            for (const r of rels) {
                const to = items.get(r.t);
                const rel = [];
                if (on("rn")) rel.push(r.n || "");
                if (on("rb")) rel.push(r.b || "");
                if (on("rd")) rel.push(r.d || "");
                rows.push([it.n, catName(it.ti), ...details(it), ...rel, r.tr >= 0 ? relT.get(r.tr) || "" : "", to.n, catName(to.ti), ...details(to)]);
            }
        }
    }
    return rows;
}

export function separatorOf(choice, language) {
    if (choice === "tab") {
        return "\t";
    }
    if (choice === ";" || choice === ",") {
        return choice;
    }
    return language === "de" ? ";" : ",";
}
