// A small knowledge base for the fake host: a solar project with people, organisations,
// places and documents; templates with colours, cross links, parallel relations, a text note
// that carries a script, a name stored as HTML and links of several kinds.

import { PNG } from "pngjs";

// A small picture drawn here: hills under a sky, as the preview of a map record.
function landscapePng() {
    const w = 120;
    const h = 80;
    const png = new PNG({ width: w, height: h });
    for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
            const k = (y * w + x) * 4;
            const hill = 48 + 10 * Math.sin(x / 14) + 6 * Math.cos(x / 6);
            const field = y > hill;
            const t = y / h;
            png.data[k] = field ? 70 + ((x + y) % 17) : Math.round(120 + 90 * t);
            png.data[k + 1] = field ? 150 - Math.round(40 * t) : Math.round(180 + 50 * t);
            png.data[k + 2] = field ? 70 : 240;
            png.data[k + 3] = 255;
        }
    }
    const b64 = PNG.sync.write(png).toString("base64");
    return (b64.match(/.{1,76}/g) || []).join("\r\n");
}

const T = { Person: 1, Organisation: 2, Projekt: 3, Dokument: 4, Ort: 5, Thema: 6 };
const RT = { Leitet: 1, ArbeitetBei: 2, LiegtIn: 3, Beschreibt: 4 };

export function makeFixture() {
    const itemTemplates = [
        { id: T.Person, name: "Person", description: "", url: "", props: '{ "ic" : [ 230, 126, 34 ] }' },
        { id: T.Organisation, name: "Organisation", description: "", url: "", props: '{ "ic" : [ 52, 152, 219 ] }' },
        { id: T.Projekt, name: "Projekt", description: "", url: "", props: '{ "ic" : [ 46, 204, 113 ], "is" : "hexagon" }' },
        { id: T.Dokument, name: "Dokument", description: "", url: "", props: "" },
        { id: T.Ort, name: "Ort", description: "", url: "", props: '{ "ic" : [ 155, 89, 182 ] }' },
        { id: T.Thema, name: "Thema", description: "", url: "", props: "" },
    ];
    const relationTemplates = [
        { id: RT.Leitet, name: "leitet", back: "wird geleitet von", description: "", url: "", vis: 999999999, props: "" },
        { id: RT.ArbeitetBei, name: "arbeitet bei", back: "beschäftigt", description: "", url: "", vis: 999999999, props: '{ "rc" : [ 52, 152, 219 ] }' },
        { id: RT.LiegtIn, name: "liegt in", back: "", description: "", url: "", vis: 999999999, props: '{ "ls" : 1 }' },
        { id: RT.Beschreibt, name: "beschreibt", back: "beschrieben in", description: "", url: "", vis: 999999999, props: "" },
    ];
    const it = (id, ti, name, extra = {}) => ({ id, ti, name, description: "", url: "", props: "", ...extra });
    const items = [
        it(1, T.Projekt, "Projekt Sonnenstrom", { description: "Ein Solarpark mit $E = mc^2$ Ambitionen." }),
        it(2, T.Person, "Anna Berger", { description: "Projektleiterin" }),
        it(3, T.Person, "Jonas Keller"),
        it(4, T.Person, "Mira Hoffmann", { url: "mailto://mira@example.org" }),
        it(5, T.Organisation, "Stadtwerke Lindau", { url: "https://stadtwerke.example.org" }),
        it(6, T.Organisation, "Solartechnik Süd GmbH"),
        it(7, T.Ort, "Lindau"),
        it(8, T.Ort, "Friedrichshafen"),
        it(9, T.Dokument, "Machbarkeitsstudie", { url: "file:///srv/studie.pdf§if" }),
        it(10, T.Dokument, "Genehmigungsantrag", { url: "file:///srv/antrag.docx" }),
        it(11, T.Thema, "Photovoltaik"),
        it(12, T.Thema, "Speichertechnik"),
        it(13, T.Thema, "Netzanschluss"),
        it(14, T.Person, "Lukas Brandt"),
        it(15, -1, "<html><b>Wichtig</b>&nbsp;Hinweis"),
        it(16, T.Projekt, "Projekt Windkraft Nord"),
        it(17, T.Organisation, "Energieagentur Bodensee", { url: "http://energie.example.org/bericht.xls" }),
        it(18, T.Dokument, "Zeitplan 2026", { url: "C:/Projekte/zeitplan.ppt" }),
        it(19, T.Thema, "Bürgerbeteiligung"),
        it(20, T.Person, "Sophie Wagner", { props: '{ "is" : "circle" }' }),
        it(21, -1, "Budget", { description: "1,2 Mio. Euro" }),
        it(22, T.Dokument, "Protokoll Auftakt", { url: "https://example.org/protokoll.pdf" }),
        it(23, T.Ort, "Wasserburg"),
        it(24, T.Thema, "Wartung", { props: '{ "ic" : [ 241, 196, 15 ], "is" : "rhomb" }' }),
        it(25, T.Person, "Paul Richter"),
        it(26, T.Organisation, "Bank am See"),
        it(27, -1, "Karte der Flächen", { url: "https://example.org/karte.png" }),
        it(28, T.Thema, "Förderprogramme"),
        it(29, T.Person, "Eva Schuster"),
        it(30, T.Dokument, "Wissensbasis", { url: "file:///srv/archiv.kdb" }),
    ];
    let rid = 0;
    const rel = (from, to, tr, extra = {}) => ({
        id: ++rid,
        tr,
        from,
        to,
        name: "",
        back: "",
        description: "",
        url: "",
        props: "",
        vis: 999999999,
        ...extra,
    });
    const relations = [
        rel(2, 1, RT.Leitet),
        rel(1, 5, -1, { name: "Auftraggeber" }),
        rel(1, 6, -1, { name: "Auftragnehmer" }),
        rel(1, 7, RT.LiegtIn),
        rel(9, 1, RT.Beschreibt),
        rel(10, 1, RT.Beschreibt),
        rel(1, 11, -1, { name: "Thema" }),
        rel(1, 12, -1, { name: "Thema" }),
        rel(1, 13, -1, { name: "Thema" }),
        rel(1, 15, -1),
        rel(1, 21, -1, { name: "Budget" }),
        rel(3, 6, RT.ArbeitetBei),
        rel(4, 5, RT.ArbeitetBei),
        rel(14, 6, RT.ArbeitetBei),
        rel(5, 7, RT.LiegtIn),
        rel(6, 8, RT.LiegtIn),
        rel(2, 5, RT.ArbeitetBei),
        rel(2, 5, -1, { name: "berät", description: "seit 2024" }),
        rel(16, 11, -1, { name: "Thema" }),
        rel(17, 1, -1, { name: "fördert" }),
        rel(17, 28, -1, { name: "betreut" }),
        rel(18, 1, RT.Beschreibt),
        rel(1, 19, -1, { name: "Thema" }),
        rel(20, 17, RT.ArbeitetBei),
        rel(12, 24, -1, { name: "erfordert" }),
        rel(22, 1, RT.Beschreibt),
        rel(23, 7, -1, { name: "Nachbarort" }),
        rel(25, 26, RT.ArbeitetBei),
        rel(26, 21, -1, { name: "finanziert" }),
        rel(27, 7, RT.Beschreibt),
        rel(29, 6, RT.Leitet),
        rel(30, 1, RT.Beschreibt),
        rel(11, 12, -1, { name: "ergänzt" }),
        rel(3, 14, -1, { name: "Kollege" }),
        rel(16, 26, -1, { name: "Kredit" }),
    ];
    const repository = [
        {
            id: 1,
            mime: "text/html",
            type: "html",
            name: "Notiz",
            description: "",
            data:
                '<h2>Projektziel</h2><p>Bis 2027 sollen <b>12 MW</b> Leistung am Netz sein.</p>' +
                    '<p>Formel: $P = U \\cdot I$</p>' +
                    '<script>window.__noteScriptRan = true; window.external && window.external.AjaxForCPP && window.external.AjaxForCPP(\'{"action":"deleteitem","id":1}\');</script>' +
                    '<img src="x" onerror="window.__noteScriptRan = true">' +
                    '<iframe src="https://example.org/"></iframe>' +
                    '<p><a href="https://example.org/plan">Plan ansehen</a></p>',
            content: "Projektziel Bis 2027 sollen 12 MW Leistung am Netz sein.",
            props: "",
            preview: "",
        },
        {
            id: 2,
            mime: "image/png",
            type: "png",
            name: "Lageplan",
            description: "Luftbild",
            data: "",
            content: "",
            props: '{ "sp" : 1, "ift" : 0 }',
            preview: landscapePng(),
        },
    ];
    const itemAttachments = [
        { id: 1, item: 1, record: 1, seq: 0 },
        { id: 2, item: 27, record: 2, seq: 0 },
    ];
    return {
        itemTemplates,
        relationTemplates,
        items,
        relations,
        repository,
        itemAttachments,
        diagramProps: {},
        databaseId: "",
    };
}

// A generated knowledge base for measurements: a tree of n items with a few cross links.
export function makeGenerated(n) {
    const kb = makeFixture();
    kb.items = [];
    kb.relations = [];
    kb.repository = [];
    kb.itemAttachments = [];
    let rid = 0;
    let seed = 12345;
    const rand = () => {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        return seed / 0x7fffffff;
    };
    const words = ["Anlage", "Bericht", "Kunde", "Modul", "Vertrag", "Studie", "Team", "Standort", "Plan", "Thema"];
    for (let i = 1; i <= n; i++) {
        const ti = 1 + Math.floor(rand() * 6);
        kb.items.push({ id: i, ti, name: words[i % words.length] + " " + i, description: "", url: "", props: "" });
        if (i > 1) {
            // Parents early in the list get many children, later ones few, as in real maps.
            const parent = 1 + Math.floor(Math.pow(rand(), 2.2) * (i - 1));
            kb.relations.push({ id: ++rid, tr: -1, from: parent, to: i, name: rand() < 0.5 ? "gehört zu" : "", back: "", description: "", url: "", props: "", vis: 999999999 });
        }
    }
    for (let k = 0; k < n / 20; k++) {
        const a = 1 + Math.floor(rand() * n);
        const b = 1 + Math.floor(rand() * n);
        if (a !== b) {
            kb.relations.push({ id: ++rid, tr: -1, from: a, to: b, name: "Querverweis", back: "", description: "", url: "", props: "", vis: 999999999 });
        }
    }
    return kb;
}

// A knowledge base without items, as a new one starts.
export function makeEmpty() {
    const kb = makeFixture();
    kb.items = [];
    kb.relations = [];
    kb.repository = [];
    kb.itemAttachments = [];
    return kb;
}
