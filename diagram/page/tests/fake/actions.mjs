// The actions of the fake host. Answers follow the desktop host's formats; descriptions of
// undo steps are the host's German texts.
import { randomUUID } from "node:crypto";

const num = (v, d) => {
    if (v === undefined || v === null) return d;
    if (typeof v === "boolean") return v ? 1 : 0;
    const n = Number(v);
    return Number.isFinite(n) ? Math.trunc(n) : d;
};
const str = (v, d = "") => (typeof v === "string" ? v : d);
const has = (req, key) => Object.hasOwn(req, key);
const nextId = (list) => list.reduce((m, x) => Math.max(m, x.id), 0) + 1;

function parseObj(text) {
    try {
        const v = JSON.parse(text);
        return v && typeof v === "object" && !Array.isArray(v) ? v : null;
    } catch {
        return null;
    }
}

function plainName(name) {
    if (!/^<html>/i.test(name)) return name;
    return name.replace(/<br\s*\/?>/gi, " ").replace(/<[^>]*>/g, "").replace(/&nbsp;/g, " ").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&amp;/g, "&");
}

function highlight(name, start, length) {
    return name.slice(0, start) + '<span class="searchhit">' + name.slice(start, start + length) + "</span>" + name.slice(start + length);
}

function lenientBase64(text) {
    return Buffer.from(String(text).replace(/[^A-Za-z0-9+/]/g, ""), "base64");
}

function tipAttachments(kb, attachments) {
    const out = [];
    for (const a of attachments) {
        const r = kb.record(a.record);
        const p = parseObj(r.props || "{}") || {};
        if (p.sp && r.preview) out.push({ r: r.id, i: r.preview, f: p.ift ? 1 : 0, c: 1 });
    }
    return out;
}

function insertNote(kb, itemId, html, text, name, description) {
    const id = nextId(kb.db.repository);
    kb.db.repository.push({ id, mime: "text/html", type: "html", name, description, data: html, content: text, props: "", preview: "" });
    const seq = kb.attachmentsOf(itemId).length;
    kb.db.itemAttachments.push({ id: nextId(kb.db.itemAttachments), item: itemId, record: id, seq });
    return id;
}

function insertItem(kb, ti, name, description, url, props) {
    const id = nextId(kb.db.items);
    kb.db.items.push({ id, ti, name, description, url, props });
    return id;
}

function insertRelation(kb, from, to, tr, name, back, description) {
    const id = nextId(kb.db.relations);
    kb.db.relations.push({ id, tr, from, to, name, back, description, url: "", props: "", vis: 999999999 });
    return id;
}

function deleteItem(kb, id) {
    kb.db.items = kb.db.items.filter((i) => i.id !== id);
    kb.db.relations = kb.db.relations.filter((r) => r.from !== id && r.to !== id);
    kb.db.itemAttachments = kb.db.itemAttachments.filter((a) => a.item !== id);
}

export const actions = {
    map: (kb, req) => kb.map(req),

    tooltip(kb, req) {
        const id = num(req.id, -1);
        const it = kb.itemInherited(id);
        return { r: it ? 0 : -1, i: id, n: it ? it.name : "", t: it ? it.description : "", u: it ? it.url : "", a: tipAttachments(kb, kb.attachmentsOf(id)) };
    },

    reltip(kb, req) {
        const id = num(req.id, -1);
        const from = num(req.idfrom, -1);
        const to = num(req.idto, -1);
        const r = kb.relationInherited(id);
        const nf = kb.itemInherited(from);
        const nt = kb.itemInherited(to);
        let label = r ? (r.from === from && r.to === to ? r.name : r.back) : "";
        return { r: r ? 0 : -1, ri: id, nf: nf ? nf.name : "", nt: nt ? nt.name : "", nr: label || ">>", t: r ? r.description : "", u: r ? r.url : "", a: [] };
    },

    search(kb, req) {
        const text = str(req.search).toLowerCase();
        const max = num(req.maxsearchresults, 1000);
        const h = [];
        const seen = new Set();
        for (const e of kb.searchEntries()) {
            if (h.length >= max) break;
            if (text === "" ? e.start !== 0 : !e.text.startsWith(text)) continue;
            if (seen.has(e.item)) continue;
            seen.add(e.item);
            const name = plainName(kb.itemInherited(e.item).name);
            h.push({ i: e.item, n: text === "" ? name : highlight(name, e.start, text.length) });
        }
        if (req.archive && text !== "") {
            const a = [];
            for (const r of kb.db.repository) {
                const at = str(r.content).toLowerCase().indexOf(text);
                if (at < 0) continue;
                const items = kb.db.itemAttachments
                    .filter((x) => x.record === r.id)
                    .map((x) => ({ i: x.item, n: plainName(kb.itemInherited(x.item).name) }));
                a.push({ r: r.id, n: r.name, s: highlight(str(r.content), at, text.length), i: items });
            }
            return { n: 0, h, a };
        }
        return { n: 0, h };
    },

    searchtemplate(kb, req) {
        const text = str(req.search).toLowerCase();
        const list = num(req.templatetype, 0) ? kb.db.relationTemplates : kb.db.itemTemplates;
        const h = list
            .filter((t) => t.name.toLowerCase().includes(text))
            .sort((a, b) => a.name.localeCompare(b.name))
            .slice(0, num(req.maxsearchresults, 1000))
            .map((t) => {
                const at = t.name.toLowerCase().indexOf(text);
                return { i: t.id, n: text ? highlight(t.name, at, text.length) : t.name };
            });
        return { n: 0, h };
    },

    getitemsincategory(kb, req) {
        const id = num(req.id, -1);
        return { n: 0, i: kb.db.items.filter((i) => i.ti === id).slice(0, num(req.maxresults, 1000)).map((i) => ({ i: i.id, n: i.name })) };
    },

    attachments(kb, req) {
        const id = num(req.id, -1);
        const a = [];
        for (const att of num(req.isrelation, 0) ? [] : kb.attachmentsOf(id)) {
            const r = kb.record(att.record);
            const p = parseObj(r.props || "{}") || {};
            if (p.sp) a.push({ r: r.id, t: r.type, n: r.name, d: r.description, p: r.preview, f: r.mime.startsWith("image/") && r.data.length ? "f" : "i" });
        }
        return { r: 0, a };
    },

    repository(kb, req) {
        const r = kb.record(num(req.id, -1));
        if (!r) return { r: -1 };
        return { r: 0, f: "/tmp/record-" + r.id + "." + (r.type || "txt") };
    },

    getitem(kb, req) {
        const it = kb.itemInherited(num(req.id, -1));
        if (!it) return { r: 0, n: "", t: "", u: "", ti: -1, tn: "" };
        const t = kb.itemTemplate(it.ti);
        return { r: 1, n: it.name, t: it.description, u: it.url, ti: it.ti, tn: t ? t.name : "", o: it.props };
    },

    getrelation(kb, req) {
        const r = kb.relationInherited(num(req.id, -1));
        if (!r) return { r: 0, fr: -1, to: -1, n: "", b: "", t: "", ti: -1, tn: "" };
        const t = kb.relationTemplate(r.tr);
        return { r: 1, fr: r.from, to: r.to, n: r.name, b: r.back, t: r.description, ti: r.tr, tn: t ? t.name : "", o: kb.relation(r.id).props };
    },

    updateitem(kb, req) {
        const id = num(req.id, -1);
        const noteId = num(req.textnoterecordid, -1);
        const html = str(req.textnotehtml);
        const item = kb.item(id);
        if (noteId !== -1 || html !== "") {
            let answer = noteId;
            const note = kb.textNoteRecord(id);
            kb.change("Notizen", () => {
                let changed = false;
                if (noteId === -2 && note.attachment >= 0) {
                    kb.db.itemAttachments = kb.db.itemAttachments.filter((a) => a.id !== note.attachment);
                    changed = true;
                }
                if (html !== "" && item) {
                    if (noteId < 0 || note.record < 0) {
                        answer = insertNote(kb, id, html, str(req.textnotetext), str(req.textnotename), str(req.textnotedescription));
                    } else {
                        const r = kb.record(noteId);
                        r.data = html;
                        r.content = str(req.textnotetext);
                        r.name = str(req.textnotename);
                        r.description = str(req.textnotedescription);
                        answer = noteId;
                    }
                    changed = true;
                }
                return changed;
            });
            return { a: answer };
        }
        if (!item) return { a: noteId };
        const step = (key, field, description) => {
            if (has(req, key) && str(req[key]) !== item[field]) {
                kb.change(description, () => {
                    kb.item(id)[field] = str(req[key]);
                });
            }
        };
        step("itemname", "name", "Elementname ändern");
        step("itemdescription", "description", "Elementbeschreibung ändern");
        step("itemdirectlinkurl", "url", "Element Direktlink ändern");
        if (has(req, "itemtemplatename")) {
            const name = str(req.itemtemplatename);
            const tid = num(req.itemtemplateid, -1);
            const cur = kb.item(id).ti;
            if (name !== "" && tid < 0) {
                kb.change("Vorlage auswählen", () => {
                    const nid = nextId(kb.db.itemTemplates);
                    kb.db.itemTemplates.push({ id: nid, name, description: "", url: "", props: "" });
                    kb.item(id).ti = nid;
                });
            } else if (name !== "" && tid !== cur) {
                kb.change("Vorlage auswählen", () => {
                    kb.item(id).ti = tid;
                });
            } else if (name === "" && cur >= 0) {
                kb.change("Vorlage auswählen", () => {
                    kb.item(id).ti = -1;
                });
            }
        }
        if (has(req, "itemproperties") && str(req.itemproperties) !== kb.item(id).props) {
            kb.change("Elementeigenschaften ändern", () => {
                kb.item(id).props = str(req.itemproperties);
            });
        }
        const t = kb.itemTemplate(kb.item(id).ti);
        if (has(req, "itemtemplateproperties") && t && str(req.itemtemplateproperties) !== t.props) {
            kb.change("Elementeigenschaften ändern", () => {
                kb.itemTemplate(kb.item(id).ti).props = str(req.itemtemplateproperties);
            });
        }
        return { a: -1 };
    },

    updaterelation(kb, req) {
        const id = num(req.id, -1);
        const from = num(req.idfrom, -1);
        const to = num(req.idto, -1);
        const r = kb.relation(id);
        if (from >= 0 || to >= 0) {
            if (r && from >= 0) kb.change("Verbindungslinie Start- oder Endpunkt", () => void (kb.relation(id).from = from));
            if (r && to >= 0) kb.change("Verbindungslinie Start- oder Endpunkt", () => void (kb.relation(id).to = to));
            return 1;
        }
        if (!r) return 0;
        let answer = 0;
        const step = (key, field, description, counts) => {
            if (has(req, key) && str(req[key]) !== kb.relation(id)[field]) {
                kb.change(description, () => void (kb.relation(id)[field] = str(req[key])));
                if (counts) answer = 1;
            }
        };
        step("relationname", "name", "Name der Vorwärtsverbindung ändern", true);
        step("relationbackrelname", "back", "Name der Rückwärtsverbindung ändern", true);
        step("relationdescription", "description", "Verbindungsbeschreibung ändern", false);
        if (has(req, "relationtemplatename")) {
            const name = str(req.relationtemplatename);
            const tid = num(req.relationtemplateid, -1);
            const cur = kb.relation(id).tr;
            if (name !== "" && tid < 0) {
                kb.change("Vorlage auswählen", () => {
                    const nid = nextId(kb.db.relationTemplates);
                    kb.db.relationTemplates.push({ id: nid, name, back: "", description: "", url: "", vis: 999999999, props: "" });
                    kb.relation(id).tr = nid;
                });
                answer = 1;
            } else if (name !== "" && tid !== cur) {
                kb.change("Vorlage auswählen", () => void (kb.relation(id).tr = tid));
                answer = 1;
            } else if (name === "" && cur >= 0) {
                kb.change("Vorlage auswählen", () => void (kb.relation(id).tr = -1));
                answer = 1;
            }
        }
        step("relationproperties", "props", "Verbindungseigenschaften ändern", true);
        return answer;
    },

    updateitemtemplate(kb, req) {
        const t = kb.itemTemplate(num(req.id, -1));
        if (!t || !has(req, "itemtemplatename") || str(req.itemtemplatename) === t.name) return 0;
        kb.change("Vorlagenname ändern", () => void (kb.itemTemplate(t.id).name = str(req.itemtemplatename)));
        return 1;
    },

    updaterelationtemplate(kb, req) {
        const t = kb.relationTemplate(num(req.id, -1));
        if (!t || !has(req, "relationtemplatename") || str(req.relationtemplatename) === t.name) return 0;
        kb.change("Vorlagenname ändern", () => void (kb.relationTemplate(t.id).name = str(req.relationtemplatename)));
        return 1;
    },

    deleteitemtemplate(kb, req) {
        const id = num(req.id, -1);
        kb.change("Vorlage für Element löschen", () => {
            const t = kb.itemTemplate(id);
            if (!t) return false;
            for (const i of kb.db.items.filter((x) => x.ti === id)) {
                i.name = i.name || t.name;
                i.ti = -1;
            }
            kb.db.itemTemplates = kb.db.itemTemplates.filter((x) => x.id !== id);
        });
        return 1;
    },

    deleterelationtemplate(kb, req) {
        const id = num(req.id, -1);
        kb.change("Vorlage für Element löschen", () => {
            const t = kb.relationTemplate(id);
            if (!t) return false;
            for (const r of kb.db.relations.filter((x) => x.tr === id)) {
                r.name = r.name || t.name;
                r.back = r.back || t.back;
                r.tr = -1;
            }
            kb.db.relationTemplates = kb.db.relationTemplates.filter((x) => x.id !== id);
        });
        return 1;
    },

    newitem(kb, req) {
        const from = num(req.id, -1);
        const answer = { i: -1, r: -1 };
        kb.change("Neues Element", () => {
            let ti = num(req.itemtemplateid, -1);
            const tname = str(req.itemtemplatename);
            if (tname !== "" && ti < 0) {
                ti = nextId(kb.db.itemTemplates);
                kb.db.itemTemplates.push({ id: ti, name: tname, description: "", url: "", props: "" });
            }
            answer.i = insertItem(kb, ti, str(req.itemname), str(req.itemdescription), str(req.itemdirectlinkurl), str(req.itemproperties));
            if (from >= 0 && kb.item(from)) answer.r = insertRelation(kb, from, answer.i, -1, "", "", "");
            const noteId = num(req.textnoterecordid, -1);
            if (noteId >= 0) {
                kb.db.itemAttachments.push({ id: nextId(kb.db.itemAttachments), item: answer.i, record: noteId, seq: 0 });
                answer.a = noteId;
            } else if (str(req.textnotehtml) !== "") {
                answer.a = insertNote(kb, answer.i, str(req.textnotehtml), str(req.textnotetext), str(req.textnotename), str(req.textnotedescription));
            }
        });
        return answer;
    },

    deleteitem(kb, req) {
        const id = num(req.id, -1);
        kb.change("Element löschen", () => (kb.item(id) ? deleteItem(kb, id) : false));
        return 1;
    },

    newrelation(kb, req) {
        let to = num(req.idto, -1);
        const from = num(req.idfrom, -1);
        const nameTo = str(req.nameto);
        if (nameTo !== "") {
            const found = kb.findItemBySearchText(nameTo);
            if (found >= 0) to = found;
        }
        let r = -1;
        if (from >= 0 && to >= 0) {
            kb.change("Neue Verbindung", () => {
                r = insertRelation(kb, from, to, -1, str(req.relationname), str(req.relationbackrelname), str(req.relationdescription));
            });
        }
        return { i: to, r };
    },

    deleterelation(kb, req) {
        const id = num(req.id, -1);
        kb.change("Verbindung löschen", () => {
            const before = kb.db.relations.length;
            kb.db.relations = kb.db.relations.filter((r) => r.id !== id);
            return kb.db.relations.length !== before;
        });
        return 1;
    },

    setdiagramproperty(kb, req) {
        kb.change("Diagrammeinstellungen", () => {
            kb.db.diagramProps[str(req.name)] = str(req.value);
        });
        return 1;
    },

    getdatabaseid(kb, req) {
        if (num(req.resetdatabaseid, 0) || !kb.db.databaseId) {
            kb.db.databaseId = randomUUID().toUpperCase();
        }
        return kb.db.databaseId;
    },

    undoredo(kb, req) {
        const steps = Math.max(0, num(req.steps, 1));
        const undo = num(req.undo, 1) !== 0;
        for (let s = 0; s < steps; s++) {
            const from = undo ? kb.undo : kb.redo;
            const to = undo ? kb.redo : kb.undo;
            const step = from.shift();
            if (!step) break;
            to.unshift({ description: step.description, snapshot: structuredClone(kb.db) });
            const keepId = kb.db.databaseId;
            kb.db = step.snapshot;
            kb.db.databaseId = keepId;
        }
        return "";
    },

    getalldata(kb, req) {
        const f = parseObj(str(req.jsonfilter)) || {};
        const on = (k) => num(f[k], 0) !== 0;
        const i = kb.db.items.map((it) => {
            const o = { i: it.id, ti: it.ti, n: it.name };
            if (on("id")) o.d = it.description;
            if (on("iu")) o.u = it.url;
            if (on("in")) {
                const note = kb.textNoteRecord(it.id);
                if (note.record >= 0) {
                    const rec = kb.record(note.record);
                    o.a = rec.data.length ? rec.data : rec.content;
                }
            }
            return o;
        });
        const r = kb.db.relations.map((rel) => {
            const o = { r: rel.id, tr: rel.tr, f: rel.from, t: rel.to };
            if (on("rn")) o.n = rel.name;
            if (on("rb")) o.b = rel.back;
            if (on("rd")) o.d = rel.description;
            return o;
        });
        return {
            n: 0,
            i,
            r,
            it: kb.db.itemTemplates.map((t) => ({ ti: t.id, tn: t.name })),
            rt: kb.db.relationTemplates.map((t) => ({ tr: t.id, tn: t.name })),
        };
    },

    importdata(kb, req) {
        const answer = { u: -1, tit: {}, trt: {}, ti: {} };
        const data = parseObj(str(req.jsondata));
        if (!data) {
            answer.i = -1;
            return answer;
        }
        kb.importMaps = num(data.f, 1) ? { tit: new Map(), trt: new Map(), ti: new Map() } : kb.importMaps || { tit: new Map(), trt: new Map(), ti: new Map() };
        const maps = kb.importMaps;
        if (num(data.f, 1)) kb.importBefore = structuredClone(kb.db);
        let first = -1;
        for (const t of data.it || []) {
            const id = nextId(kb.db.itemTemplates);
            kb.db.itemTemplates.push({ id, name: str(t.tn), description: "", url: "", props: str(t.tp) });
            maps.tit.set(num(t.ti, -1), id);
            answer.tit[String(t.ti)] = id;
        }
        for (const t of data.rt || []) {
            const id = nextId(kb.db.relationTemplates);
            kb.db.relationTemplates.push({ id, name: str(t.tn), back: "", description: "", url: "", vis: 999999999, props: "" });
            maps.trt.set(num(t.tr, -1), id);
            answer.trt[String(t.tr)] = id;
        }
        for (const it of data.i || []) {
            const rid = num(it.i, -1);
            let id = rid;
            if (rid < 0) {
                let ti = num(it.ti, -1);
                if (ti < -1) ti = maps.tit.get(ti) ?? -1;
                id = insertItem(kb, ti, str(it.n), str(it.d), str(it.u), "");
                if (str(it.a) !== "") insertNote(kb, id, str(it.a), str(it.at), str(it.an), str(it.ad));
            } else {
                const cur = kb.item(rid);
                if (cur) {
                    if (str(it.d) !== "" && str(it.d) !== cur.description) cur.description = str(it.d);
                    if (str(it.u) !== "" && str(it.u) !== cur.url) cur.url = str(it.u);
                    if (str(it.a) !== "") {
                        const note = kb.textNoteRecord(rid);
                        if (note.record >= 0) {
                            const rec = kb.record(note.record);
                            if (rec.data !== str(it.a)) rec.data = str(it.a);
                        } else {
                            insertNote(kb, rid, str(it.a), str(it.at), str(it.an), str(it.ad));
                        }
                    }
                }
            }
            maps.ti.set(rid, id);
            answer.ti[String(rid)] = id;
            if (first < 0) first = id;
        }
        for (const r of data.r || []) {
            const rid = num(r.r, -1);
            if (rid < 0) {
                let f = num(r.f, -1);
                let t = num(r.t, -1);
                if (f < -1) f = maps.ti.get(f) ?? -1;
                if (t < -1) t = maps.ti.get(t) ?? -1;
                if (f >= 0 && t >= 0) {
                    let tr = num(r.tr, -1);
                    if (tr < -1) tr = maps.trt.get(tr) ?? -1;
                    insertRelation(kb, f, t, tr, str(r.n), str(r.b), str(r.d));
                }
            } else {
                const cur = kb.relation(rid);
                if (cur) {
                    if (str(r.n) !== "" && str(r.n) !== cur.name) cur.name = str(r.n);
                    if (str(r.b) !== "" && str(r.b) !== cur.back) cur.back = str(r.b);
                    if (str(r.d) !== "" && str(r.d) !== cur.description) cur.description = str(r.d);
                }
            }
        }
        if (num(data.l, 1)) {
            kb.undo.unshift({ description: "CSV-Daten importieren", snapshot: kb.importBefore });
            kb.redo = [];
        }
        answer.i = first;
        return answer;
    },

    importimage(kb, req) {
        const data = parseObj(str(req.jsonimagedata));
        if (!data) return -1;
        if (num(data.f, 1)) kb.imageBefore = structuredClone(kb.db);
        const id = nextId(kb.db.repository);
        const small = lenientBase64(str(data.sid));
        kb.db.repository.push({
            id,
            mime: str(data.mt),
            type: str(data.dt),
            name: str(data.n),
            description: str(data.d),
            data: lenientBase64(str(data.id)).toString("base64"),
            content: "",
            props: str(data.ip),
            preview: small.length ? (small.toString("base64").match(/.{1,76}/g) || []).join("\r\n") : "",
        });
        const item = num(data.i, -1);
        kb.db.itemAttachments.push({ id: nextId(kb.db.itemAttachments), item, record: id, seq: kb.attachmentsOf(item).length });
        if (num(data.l, 1)) {
            kb.undo.unshift({ description: "Bilder einfügen", snapshot: kb.imageBefore });
            kb.redo = [];
        }
        return -1;
    },

    savefile(kb, req) {
        kb.savedFiles.push({ extension: str(req.extension), bytes: lenientBase64(str(req.base64data)) });
        return 1;
    },

    // Notices the desktop host turns into window messages; here they are only logged.
    onitemselected: () => null,
    onrelationselected: () => null,
    onitemmodified: () => null,
    onrelationmodified: () => null,
    onsettingschanged: () => null,
    diagramready: () => null,
    seteditmode: () => null,
    shellexecute: () => null,
};

export function dispatch(kb, req) {
    const action = typeof req.action === "string" ? req.action : "";
    kb.log.push(req);
    const fn = Object.hasOwn(actions, action) ? actions[action] : null;
    return fn ? fn(kb, req) : null;
}
