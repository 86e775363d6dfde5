// The diagram component: state, the load cycle, layout and drawing. Panels, dialogs and input
// handling live in src/ui/ and work on this object.
import { Bridge, detectTransport, TransportKind } from "./bridge.js";
import { MapKey, DiagramProperty, isSuccess } from "./protocol.js";
import * as rq from "./requests.js";
import { styleSet, isDark } from "./colors.js";
import { parseProps, Layout, layoutFromDisplay, styleSetIndex, effectiveLimits, backgroundOf, templateTable } from "./props.js";
import { buildGraph, shapeKey, plainName } from "./graph.js";
import { placeSteps, sizesOf, finishCoordinates, SQUEEZE_3D } from "./layout.js";
import { nodeWeights } from "./layout-radial.js";
import { buildSceneSteps, updatePaths, hitNodes } from "./scene.js";
import { drawScene } from "./render.js";
import { itemAtPoint, clientToDrawing } from "./hittest.js";
import { strings } from "./strings.js";
import { loadHistory, saveHistory, visit, currentHistoryItem, loadFilter, emptyFilter } from "./history.js";
import { base64ToDataUrl } from "./text.js";
import { buildChrome } from "./ui/chrome.js";
import { attachInput } from "./ui/interact.js";

export const DEFAULTS = Object.freeze({
    fullscreen: false,
    maxitems: -1,
    detaillevel: -1,
    maxchildspernodelevel1: -1,
    maxchildspernodelevel2: -1,
    maxchildspernodelevel3: -1,
    maxchildspernodelevel4: -1,
    withcrosslinks: true,
    showcategories: true,
    shownotetag: true,
    showdescriptiontag: true,
    showmorerelationcount: true,
    showhiddenrelationcount: true,
    hierarchical: false,
    reltips: true,
    editmode: false,
    textnote: 1,
    trelvanegallery: false,
    importexport: false,
    downloadbutton: false,
    width: "1020px",
    height: "750px",
    zoomfact: 1,
    stretchfact: 1,
    language: "en",
    database: "sqlite://trelvane.kdb",
    rootitemid: -1,
    rootitemname: "",
    baseurl: "",
    scriptextension: ".php",
    imagesdir: "images/",
    htmldir: "html/",
});

export const kDefaultAnimation = 1000;
// The longest the layout keeps the page from its input at a time.
export const kLayoutSliceMs = 30;

const flagOf = (v) => v === true || v === 1 || v === "1" || v === "true";
const intOf = (v, d) => {
    const n = parseInt(v, 10);
    return Number.isFinite(n) ? n : d;
};
const realOf = (v, d) => {
    const n = parseFloat(v);
    return Number.isFinite(n) && n > 0 ? n : d;
};

export class KMap {
    constructor(element, options, win = window) {
        this.win = win;
        this.root = element;
        this.options = { ...DEFAULTS, ...(options || {}) };
        const o = this.options;
        this.t = strings(o.language);
        this.bridge = new Bridge(() => detectTransport(win, o, () => this.hostRefused()));
        // A web host that serves several databases learns from the option which one the page
        // shows, already with its first request; the host's database id replaces it then.
        if (options && options.database) {
            this.bridge.database = String(options.database);
        }
        this.databaseId = "";
        this.probed = false;
        this.rootId = -1;
        this.search = "";
        this.selected = { item: -1, relation: -1 };
        this.ownLimits = {
            maxItems: intOf(o.maxitems, -1),
            maxLevel: intOf(o.detaillevel, -1),
            childs: [1, 2, 3, 4].map((k) => intOf(o["maxchildspernodelevel" + k], -1)),
        };
        this.limits = { ...this.ownLimits, childs: this.ownLimits.childs.slice() };
        this.settings = {
            crossLinks: flagOf(o.withcrosslinks),
            hierarchical: flagOf(o.hierarchical),
            showCategories: flagOf(o.showcategories),
            showNoteTag: flagOf(o.shownotetag),
            showDescriptionTag: flagOf(o.showdescriptiontag),
            showMoreRelationCount: flagOf(o.showmorerelationcount),
            showHiddenRelationCount: flagOf(o.showhiddenrelationcount),
        };
        this.zoom = realOf(o.zoomfact, 1);
        this.stretch = realOf(o.stretchfact, 1);
        this.dp = {};
        this.localLayout = null;
        this.bookmarks = { views: [], initialviewindex: -1 };
        this.bookmarksKnown = false;
        this.styleIndex = 0;
        this.set = styleSet(0);
        this.background = this.set.bc.slice();
        this.threeD = false;
        this.note = { record: -1, html: "", dirty: false, item: -1 };
        this.pictures = new Map();
        this.filter = emptyFilter();
        this.history = { items: [], pos: -1 };
        this.names = new Map();
        this.undoList = [];
        this.redoList = [];
        this.editable = flagOf(o.editmode);
        this.printMode = false;
        this.animationTime = kDefaultAnimation;
        this.pendingEdit = { item: -1, relation: -1 };
        this.answer = null;
        this.graph = null;
        this.raw = null;
        this.rawMode = null;
        this.layoutGeneration = 0;
        this.longestSlice = 0;
        this.layoutKey = "";
        this.scene = null;
        this.hitCache = null;
        this.loading = false;
        this.queued = null;
        this.idleCallbacks = [];
        this.animation = null;
        this.drawRequested = false;
        this.hover = { item: -1, icon: -1 };
        this.dragLine = null;
        this.editorOpen = false;
        this.readyTimer = null;
        this.lastReady = null;
        this.measureCache = new Map();
        this.sprites = { icons: null, symbols: null };
        this.itemTemplates = new Map();
        this.relationTemplates = new Map();
        this.buildDom();
        this.loadSprites();
        buildChrome(this);
        attachInput(this);
        this.applyLook();
    }

    // --- set-up ---

    buildDom() {
        const doc = this.win.document;
        const rootEl = this.root;
        rootEl.classList.add("kmap");
        if (this.options.fullscreen) {
            rootEl.classList.add("kmap-fullscreen");
        } else {
            rootEl.style.width = this.options.width;
            rootEl.style.height = this.options.height;
        }
        this.stage = doc.createElement("div");
        this.stage.className = "kmap-stage";
        this.canvas = doc.createElement("canvas");
        this.canvas.className = "kmap-canvas";
        this.scroller = doc.createElement("div");
        this.scroller.className = "kmap-scroller";
        this.scroller.tabIndex = 0;
        this.spacer = doc.createElement("div");
        this.spacer.className = "kmap-spacer";
        this.overlay = doc.createElement("div");
        this.overlay.className = "kmap-overlay";
        this.spacer.append(this.overlay);
        this.scroller.append(this.spacer);
        this.stage.append(this.canvas, this.scroller);
        rootEl.append(this.stage);
        this.g = this.canvas.getContext("2d");
        this.measureCtx = doc.createElement("canvas").getContext("2d");
        this.scroller.addEventListener("scroll", () => this.requestDraw(), { passive: true });
        const resize = () => {
            this.resizeCanvas();
            this.layoutSpacer();
            this.drawNow();
        };
        if (this.win.ResizeObserver) {
            new this.win.ResizeObserver(resize).observe(this.stage);
        } else {
            this.win.addEventListener("resize", resize);
        }
        this.resizeCanvas();
    }

    loadSprites() {
        const dir = this.options.imagesdir || "";
        for (const [key, file] of [["icons", "icons.png"], ["symbols", "symbols.png"]]) {
            const img = new this.win.Image();
            img.onload = () => {
                this.sprites[key] = img;
                this.requestDraw();
            };
            img.src = dir + file;
        }
    }

    // Starts the page: a web host is asked for its database id and the start item here; the
    // desktop host calls setDatabaseID and loadDiagram itself.
    async start() {
        // The desktop host drives the page; with Qt WebChannel its object may still be on its way.
        if (this.bridge.kind === TransportKind.Desktop || (this.win.qt && this.win.qt.webChannelTransport)) {
            return;
        }
        const id = await this.bridge.request(rq.databaseIdRequest(false));
        const fromHistory = this.setDatabaseID(typeof id === "string" ? id : "");
        const wanted = intOf(this.options.rootitemid, -1);
        const root = wanted >= 0 ? wanted : fromHistory;
        this.requestLoad({ root, selected: -1, search: root < 0 ? this.options.rootitemname || "" : "", animation: kDefaultAnimation, forceLayout: true });
    }

    // --- functions the host calls ---

    loadDiagram(root, selected, search, animation, layoutFlag, crossLinks, hierarchical, showCategories, showNoteTag, showDescriptionTag, showMore, showHidden, zoom, stretch, printMode, editable, itemToEdit, relationToEdit) {
        const s = this.settings;
        const has = (v) => v !== undefined && v !== null && v !== "";
        if (has(crossLinks)) s.crossLinks = flagOf(crossLinks);
        if (has(hierarchical)) s.hierarchical = flagOf(hierarchical);
        if (has(showCategories)) s.showCategories = flagOf(showCategories);
        if (has(showNoteTag)) s.showNoteTag = flagOf(showNoteTag);
        if (has(showDescriptionTag)) s.showDescriptionTag = flagOf(showDescriptionTag);
        if (has(showMore)) s.showMoreRelationCount = flagOf(showMore);
        if (has(showHidden)) s.showHiddenRelationCount = flagOf(showHidden);
        this.zoom = realOf(zoom, this.zoom);
        this.stretch = realOf(stretch, this.stretch);
        this.setPrintMode(flagOf(printMode));
        if (has(editable)) {
            this.setEditable(flagOf(editable));
        }
        this.pendingEdit = { item: intOf(itemToEdit, -1), relation: intOf(relationToEdit, -1) };
        const anim = intOf(animation, -1);
        const rootId = intOf(root, -1);
        const text = search || "";
        this.chrome && this.chrome.syncSettings();
        this.requestLoad({
            root: rootId === 0 && text ? -1 : rootId,
            selected: intOf(selected, -1),
            search: rootId <= 0 ? text : "",
            animation: anim < 0 ? kDefaultAnimation : anim,
            forceLayout: flagOf(layoutFlag),
        });
    }

    selectItem(item, relation, update) {
        this.selected = { item: intOf(item, -1), relation: intOf(relation, -1) };
        if (flagOf(update)) {
            this.revealSelection();
        }
        this.chrome && this.chrome.onSelection();
        this.requestDraw();
    }

    // Resets what belongs to one database and answers the item at its history position.
    setDatabaseID(id) {
        const dbid = id === undefined || id === null ? "" : String(id);
        this.databaseId = dbid;
        this.bridge.database = dbid;
        this.probed = false;
        this.bookmarksKnown = false;
        this.ownLimits = { maxItems: -1, maxLevel: -1, childs: [-1, -1, -1, -1] };
        this.limits = { maxItems: -1, maxLevel: -1, childs: [-1, -1, -1, -1] };
        const storage = this.storage();
        this.filter = loadFilter(storage, dbid);
        this.history = loadHistory(storage, dbid);
        this.pictures = new Map();
        this.chrome && this.chrome.onHistory();
        return currentHistoryItem(this.history);
    }

    getItemIDFromPoint(x, y) {
        if (!this.scene) {
            return -1;
        }
        const p = this.clientToDrawing(Number(x), Number(y));
        return itemAtPoint(this.hitList(), p.x, p.y);
    }

    // --- load cycle ---

    requestLoad(req) {
        if (this.loading) {
            this.queued = req;
            return;
        }
        this.loading = true;
        this.setBusy(true);
        this.runLoad(req)
            .catch((err) => console.error("kmap: load failed", err))
            .finally(() => {
                this.loading = false;
                const next = this.queued;
                this.queued = null;
                if (next) {
                    this.requestLoad(next);
                } else {
                    this.setBusy(false);
                    this.runIdle();
                }
            });
    }

    // Reloads the current root, keeping the layout when nothing moved.
    reload(extra = {}) {
        this.requestLoad({ root: this.rootId, selected: this.selected.item, search: "", animation: kDefaultAnimation, forceLayout: false, ...extra });
    }

    async runLoad(req) {
        const rootChanges = req.root !== this.rootId || (req.search || "") !== "";
        if (this.note.dirty && rootChanges && this.chrome) {
            await this.chrome.notes.offerSave();
        }
        if (!this.probed) {
            this.probed = true;
            const probe = await this.bridge.request(rq.probeMapRequest(req.root, req.search));
            if (isSuccess(probe)) {
                this.takeBookmarks(probe[MapKey.Bookmarks]);
                const view = this.bookmarks.views[this.bookmarks.initialviewindex];
                if (view && Number.isInteger(view.root) && view.root >= 0) {
                    this.applyViewSettings(view);
                    req = { ...req, root: view.root, search: "" };
                }
            }
        }
        const note = rq.textNoteFields(this.rootId, this.search, req.root, req.search, this.note.record);
        req = { ...req, noteAsked: note.updateTextNote };
        const answer = await this.bridge.request(
            rq.mapRequest({
                root: req.root,
                search: req.search,
                limits: this.limits,
                crossLinks: this.settings.crossLinks,
                hierarchical: this.settings.hierarchical,
                bookmarksKnown: this.bookmarksKnown,
                imageCache: this.pictures.keys(),
                filter: this.filter,
                textNoteRecord: note.textNoteRecord,
                updateTextNote: note.updateTextNote,
            }),
        );
        if (!isSuccess(answer)) {
            return;
        }
        this.answerAt = this.now();
        await this.applyAnswer(answer, req);
    }

    takeBookmarks(text) {
        if (typeof text !== "string") {
            return;
        }
        this.bookmarksKnown = true;
        const bm = parseProps(text);
        this.bookmarks = {
            views: Array.isArray(bm.views) ? bm.views.filter((v) => v && typeof v === "object") : [],
            initialviewindex: Number.isInteger(bm.initialviewindex) ? bm.initialviewindex : -1,
        };
    }

    applyViewSettings(view) {
        if (view.limits) {
            const l = view.limits;
            this.ownLimits = { maxItems: intOf(l.maxItems, -1), maxLevel: intOf(l.maxLevel, -1), childs: [0, 1, 2, 3].map((k) => intOf(l.childs && l.childs[k], -1)) };
            this.limits = { ...this.ownLimits, childs: this.ownLimits.childs.slice() };
        }
        const s = view.settings || {};
        for (const key of Object.keys(this.settings)) {
            if (typeof s[key] === "boolean") {
                this.settings[key] = s[key];
            }
        }
        if (s.zoom > 0) this.zoom = s.zoom;
        if (s.stretch > 0) this.stretch = s.stretch;
        if (Number.isInteger(s.layout) && s.layout >= 0 && s.layout <= 3) this.localLayout = s.layout;
        this.chrome && this.chrome.syncSettings();
    }

    async applyAnswer(answer, req) {
        const prevRoot = this.rootId;
        this.dp = parseProps(answer[MapKey.DisplayProps]);
        this.takeBookmarks(answer[MapKey.Bookmarks] || (this.bookmarksKnown ? undefined : ""));
        this.styleIndex = styleSetIndex(this.dp);
        this.set = styleSet(this.styleIndex);
        this.background = backgroundOf(this.dp, this.set);
        this.threeD = Number(this.dp["3dm"] ?? this.set["3dm"]) !== 0;
        this.limits = effectiveLimits(this.ownLimits, this.dp);
        this.undoList = Array.isArray(answer[MapKey.UndoList]) ? answer[MapKey.UndoList] : [];
        this.redoList = Array.isArray(answer[MapKey.RedoList]) ? answer[MapKey.RedoList] : [];
        this.itemTemplates = templateTable(answer[MapKey.ItemTemplates], "ti");
        this.relationTemplates = templateTable(answer[MapKey.RelationTemplates], "tr");
        const nodes = Array.isArray(answer[MapKey.Nodes]) ? answer[MapKey.Nodes] : [];
        const edges = Array.isArray(answer[MapKey.Edges]) ? answer[MapKey.Edges] : [];
        this.answer = answer;
        this.applyLook();
        if (nodes.length === 0) {
            this.rootId = -1;
            this.search = "";
            this.scene = null;
            this.graph = null;
            this.hitCache = null;
            this.layoutKey = "";
            this.layoutGeneration++;
            this.showNote(null, true);
            this.chrome && this.chrome.onAnswer(true);
            this.layoutSpacer();
            this.drawNow();
            this.finishDrawing(req);
            return;
        }
        for (const n of nodes) {
            this.names.set(n.i, plainName(n.n));
        }
        this.rootId = nodes[0].i;
        this.search = req.search || "";
        if (this.rootId !== prevRoot) {
            this.history = visit(this.history, this.rootId);
            saveHistory(this.storage(), this.databaseId, this.history);
        }
        this.takeNote(answer[MapKey.TextNote], nodes[0], req.noteAsked, this.rootId !== prevRoot || this.note.item !== this.rootId);
        if (req.selected >= 0) {
            this.selected = { item: req.selected, relation: -1 };
        } else if (this.rootId !== prevRoot) {
            this.selected = { item: this.rootId, relation: -1 };
        }
        await this.takePictures(nodes);
        await this.layOut(nodes, edges, req);
        this.chrome && this.chrome.onAnswer(false, this.rootId !== prevRoot);
    }

    // The note panel follows the answer: a note sent is shown; without one, the root node's "a"
    // tells whether the shown note is still the root's (the host sends none when not asked).
    takeNote(a, rootNode, asked, rootMoved) {
        if (a && typeof a === "object" && typeof a.h === "string") {
            this.showNote({ record: a.r, html: a.h }, true);
            return;
        }
        if (a && typeof a === "object") {
            if (rootMoved) {
                this.showNote({ record: a.r, html: this.note.html }, true);
            }
            return;
        }
        if (asked || rootMoved || rootNode.a < 0) {
            this.showNote(null, true);
        } else if (rootNode.a !== this.note.record) {
            // Replaced elsewhere: forget it, so the next load asks for the new one.
            this.showNote(null, true);
            this.reload();
        }
    }

    // Decodes the preview pictures the answer brought; items without one drop theirs only
    // when the host says so by not listing them in the image cache (it sends "k" again).
    async takePictures(nodes) {
        const waits = [];
        for (const n of nodes) {
            if (n.k) {
                const img = new this.win.Image();
                img.src = base64ToDataUrl(n.k);
                this.pictures.set(n.i, img);
                if (img.decode) {
                    waits.push(img.decode().catch(() => this.pictures.delete(n.i)));
                }
            }
        }
        if (waits.length) {
            await Promise.all(waits);
        }
    }

    get mode() {
        if (this.localLayout !== null && this.localLayout !== undefined) {
            return this.localLayout;
        }
        return layoutFromDisplay(this.dp, this.set);
    }

    get squeeze() {
        return this.threeD ? SQUEEZE_3D : 1;
    }

    // A flowchart of thousands of nodes takes longer than a frame to lay out: the layout runs in
    // slices between which the page handles input and shows the progress. A newer layout (another
    // load, a relayout) makes an unfinished one give up.
    async layOut(nodes, edges, req) {
        const key = shapeKey(nodes, edges) + "|" + this.mode + "|" + this.stretch + "|" + this.threeD + "|" + this.settings.hierarchical;
        const t0 = this.now();
        const graph = buildGraph(nodes, edges);
        const generation = ++this.layoutGeneration;
        this.longestSlice = 0;
        let raw = this.raw;
        let mode = this.rawMode;
        if (req.forceLayout || key !== this.layoutKey || !this.raw || this.raw.x.length !== graph.n) {
            mode = this.mode;
            raw = await this.runSliced(
                placeSteps(graph, {
                    mode,
                    stretch: this.stretch,
                    squeeze: this.squeeze,
                    printMode: this.printMode,
                    hasPicture: (k) => this.pictures.has(nodes[k].i),
                    now: () => this.now(),
                }),
                generation,
                0,
                0.6,
            );
            if (generation !== this.layoutGeneration) {
                return false;
            }
        }
        const t1 = this.now();
        // The scene is built in slices too; zoom or style changed meanwhile make it built again.
        const look = this.lookKey();
        const scene = await this.runSliced(this.sceneSteps(graph, raw, mode), generation, 0.6, 1);
        if (generation !== this.layoutGeneration) {
            return false;
        }
        const old = this.scene;
        this.raw = raw;
        this.rawMode = mode;
        this.layoutKey = key;
        this.graph = graph;
        if (look === this.lookKey()) {
            this.takeScene(scene);
        } else {
            this.rebuildScene();
        }
        // Where the time of a load goes, for measurements.
        this.timing = { layout: t1 - t0, scene: this.now() - t1, rounds: this.raw.rounds || 0, longestSlice: this.longestSlice };
        const centreOn = this.rootId !== (old ? old.nodes[0].id : -2);
        this.animateFrom(old, req.animation, centreOn);
        return true;
    }

    // Runs a generator of layout or scene steps to its end in slices of about kLayoutSliceMs,
    // yielding to the page's tasks between them and showing its progress between from and to;
    // null when a newer layout started meanwhile.
    async runSliced(steps, generation, from, to) {
        let shown = false;
        try {
            for (;;) {
                const start = this.now();
                let r;
                do {
                    r = steps.next();
                } while (!r.done && this.now() - start < kLayoutSliceMs);
                this.longestSlice = Math.max(this.longestSlice, this.now() - start);
                if (r.done) {
                    return r.value;
                }
                if (!shown) {
                    shown = true;
                    this.layoutBusy(true);
                }
                this.chrome && this.chrome.setProgress && this.chrome.setProgress(from + (to - from) * r.value);
                await this.nextTask();
                if (generation !== this.layoutGeneration) {
                    return null;
                }
            }
        } finally {
            if (shown) {
                this.chrome && this.chrome.setProgress && this.chrome.setProgress(null);
                this.layoutBusy(false);
            }
        }
    }

    // A load shows its own busy state; a relayout outside a load shows it while it runs.
    layoutBusy(busy) {
        if (!this.loading) {
            this.setBusy(busy);
        }
    }

    // Resolves in a new task, after the input and drawing that are waiting (a message to
    // ourselves is not throttled the way nested timers are).
    nextTask() {
        return new Promise((resolve) => {
            if (!this.win.MessageChannel) {
                this.win.setTimeout(resolve, 0);
                return;
            }
            const channel = new this.win.MessageChannel();
            channel.port1.onmessage = () => {
                channel.port1.close();
                resolve();
            };
            channel.port2.postMessage(0);
        });
    }

    rebuildScene() {
        const steps = this.sceneSteps(this.graph, this.raw, this.rawMode ?? this.mode);
        for (;;) {
            const r = steps.next();
            if (r.done) {
                this.takeScene(r.value);
                return;
            }
        }
    }

    // What the scene depends on besides the placement.
    lookKey() {
        return [this.zoom, this.squeeze, this.styleIndex, this.background.join(","), this.printMode].join("|");
    }

    // The scene of a placement; mode is the one the placement was made for, which gives the sizes.
    sceneSteps(graph, raw, mode) {
        const sizes = sizesOf(graph, mode, this.zoom);
        const weights = mode === Layout.FlowDown || mode === Layout.FlowRight ? null : nodeWeights(graph);
        const coords = finishCoordinates(raw, this.zoom, this.squeeze);
        return buildSceneSteps(
            {
                look: { zoom: this.zoom, set: this.set, paper: this.paper(), mode, settings: this.settings },
                itemTemplates: this.itemTemplates,
                relationTemplates: this.relationTemplates,
                measure: (font, text) => this.measure(font, text),
                pictures: this.pictures,
            },
            graph,
            coords,
            sizes,
            weights,
        );
    }

    takeScene(scene) {
        this.scene = scene;
        this.hitCache = null;
        this.layoutSpacer();
    }

    // Moves nodes from where they were (new ones from their parent) to the new layout.
    animateFrom(old, animationTime, centreOnRoot) {
        const scene = this.scene;
        if (this.animation) {
            this.animation.cancelled = true;
            this.animation = null;
        }
        if (centreOnRoot) {
            this.centreOn(scene.nodes[0]);
        }
        const duration = this.printMode || this.win.document.hidden ? 0 : animationTime * Math.min(2, 1 + scene.nodes.length / 100);
        if (!old || duration <= 0) {
            this.drawNow();
            if (this.timing) {
                this.timing.draw = this.lastDrawMs;
            }
            this.finishDrawing();
            return;
        }
        const before = new Map(old.nodes.map((n) => [n.id, n]));
        const shift = this.drawingShift(old);
        const from = scene.nodes.map((n) => {
            let o = before.get(n.id);
            if (!o && n.node.p >= 0) {
                o = before.get(scene.nodes[n.node.p].id) || null;
                if (!o) {
                    return { x: scene.nodes[n.node.p].x, y: scene.nodes[n.node.p].y };
                }
            }
            return o ? { x: o.x + shift.x, y: o.y + shift.y } : { x: n.x, y: n.y };
        });
        const to = scene.nodes.map((n) => ({ x: n.x, y: n.y }));
        const anim = { start: this.now(), duration, cancelled: false };
        this.animation = anim;
        const frame = () => {
            if (anim.cancelled) {
                return;
            }
            const t = Math.min(1, (this.now() - anim.start) / duration);
            const e = t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
            scene.nodes.forEach((n, k) => {
                n.x = from[k].x + (to[k].x - from[k].x) * e;
                n.y = from[k].y + (to[k].y - from[k].y) * e;
            });
            updatePaths(scene);
            if (t >= 1) {
                this.animation = null;
                this.hitCache = null;
            }
            this.drawNow();
            if (t < 1) {
                this.win.requestAnimationFrame(frame);
            } else {
                this.finishDrawing();
            }
        };
        frame();
    }

    // How far the drawing origin moved between two scenes (both centred in the page).
    drawingShift(old) {
        const oldOff = this.offsetsFor(old.width, old.height);
        const newOff = this.offsetsFor(this.scene.width, this.scene.height);
        return { x: oldOff.x - newOff.x, y: oldOff.y - newOff.y };
    }

    // "diagramready" 10 ms after the last frame, then the edit dialog the host asked for.
    finishDrawing() {
        if (this.readyTimer) {
            this.win.clearTimeout(this.readyTimer);
        }
        this.readyTimer = this.win.setTimeout(() => {
            this.readyTimer = null;
            const w = this.scene ? this.scene.width : this.scroller.clientWidth;
            const h = this.scene ? this.scene.height : this.scroller.clientHeight;
            this.lastReady = { width: Math.round(w), height: Math.round(h) };
            this.bridge.request(rq.diagramReadyNotice(w, h));
            this.root.dispatchEvent(new this.win.CustomEvent("kmap:ready", { detail: this.lastReady }));
            const edit = this.pendingEdit;
            this.pendingEdit = { item: -1, relation: -1 };
            if (this.editable && this.chrome) {
                if (edit.item >= 0) {
                    this.chrome.editItem(edit.item);
                } else if (edit.relation >= 0) {
                    this.chrome.editRelation(edit.relation);
                }
            }
        }, 10);
    }

    // --- drawing ---

    paper() {
        return this.printMode ? [255, 255, 255] : this.background;
    }

    applyLook() {
        const dark = isDark(this.paper());
        this.root.classList.toggle("kmap-dark", dark && !this.printMode);
        this.root.classList.toggle("kmap-print", this.printMode);
        this.root.classList.toggle("kmap-edit", this.editable);
        this.root.style.background = this.printMode ? "transparent" : `rgb(${this.background.join(",")})`;
    }

    measure(font, text) {
        let perFont = this.measureCache.get(font);
        if (!perFont) {
            perFont = new Map();
            this.measureCache.set(font, perFont);
        }
        let w = perFont.get(text);
        if (w === undefined) {
            this.measureCtx.font = font;
            w = this.measureCtx.measureText(text).width;
            if (perFont.size > 20000) {
                perFont.clear();
            }
            perFont.set(text, w);
        }
        return w;
    }

    resizeCanvas() {
        const dpr = this.win.devicePixelRatio || 1;
        const w = this.scroller.clientWidth;
        const h = this.scroller.clientHeight;
        this.canvas.width = Math.max(1, Math.round(w * dpr));
        this.canvas.height = Math.max(1, Math.round(h * dpr));
        this.canvas.style.width = w + "px";
        this.canvas.style.height = h + "px";
        this.dpr = dpr;
    }

    offsetsFor(width, height) {
        return {
            x: Math.max(0, (this.scroller.clientWidth - width) / 2),
            y: Math.max(0, (this.scroller.clientHeight - height) / 2),
        };
    }

    offsets() {
        return this.scene ? this.offsetsFor(this.scene.width, this.scene.height) : { x: 0, y: 0 };
    }

    layoutSpacer() {
        const w = this.scene ? this.scene.width : 0;
        const h = this.scene ? this.scene.height : 0;
        this.spacer.style.width = Math.max(w, this.scroller.clientWidth) + "px";
        this.spacer.style.height = Math.max(h, this.scroller.clientHeight) + "px";
        const off = this.offsets();
        this.overlay.style.transform = `translate(${off.x}px, ${off.y}px)`;
        if (this.canvas.width !== Math.round(this.scroller.clientWidth * (this.win.devicePixelRatio || 1)) || this.canvas.height !== Math.round(this.scroller.clientHeight * (this.win.devicePixelRatio || 1))) {
            this.resizeCanvas();
        }
    }

    viewRect() {
        const off = this.offsets();
        return {
            x: this.scroller.scrollLeft - off.x,
            y: this.scroller.scrollTop - off.y,
            width: this.scroller.clientWidth,
            height: this.scroller.clientHeight,
            dpr: this.dpr || 1,
        };
    }

    requestDraw() {
        if (this.drawRequested) {
            return;
        }
        this.drawRequested = true;
        this.win.requestAnimationFrame(() => {
            this.drawRequested = false;
            this.drawNow();
        });
    }

    drawNow() {
        const t0 = this.now();
        drawScene(this.g, this.scene, this.viewRect(), {
            paper: this.paper(),
            background: this.printMode ? null : this.background,
            picture: this.dp.bp ?? this.set.bp,
            dark: isDark(this.paper()),
            threeD: this.threeD,
            sprites: this.sprites,
            selectedItem: this.selected.item,
            selectedRelation: this.selected.relation,
            hoverItem: this.hover.item,
            hoverIcon: this.hover.icon,
            dragLine: this.dragLine,
        });
        this.lastDrawMs = this.now() - t0;
        this.chrome && this.chrome.onDraw();
    }

    centreOn(node) {
        if (!node) {
            return;
        }
        const off = this.offsets();
        this.scroller.scrollLeft = node.x + off.x - this.scroller.clientWidth / 2;
        this.scroller.scrollTop = node.y + off.y - this.scroller.clientHeight / 2;
    }

    revealSelection() {
        const n = this.scene && this.scene.nodes.find((x) => x.id === this.selected.item);
        if (!n) {
            return;
        }
        const v = this.viewRect();
        if (n.x < v.x + 40 || n.x > v.x + v.width - 40 || n.y < v.y + 40 || n.y > v.y + v.height - 40) {
            this.centreOn(n);
        }
    }

    // --- geometry for input handling ---

    clientToDrawing(cx, cy) {
        const r = this.scroller.getBoundingClientRect();
        const off = this.offsets();
        return clientToDrawing(cx, cy, { left: r.left, top: r.top, scrollLeft: this.scroller.scrollLeft, scrollTop: this.scroller.scrollTop, offsetX: off.x, offsetY: off.y });
    }

    hitList() {
        if (!this.hitCache && this.scene) {
            this.hitCache = hitNodes(this.scene);
        }
        return this.hitCache || [];
    }

    nodeById(id) {
        return this.scene ? this.scene.nodes.find((n) => n.id === id) || null : null;
    }

    // --- settings ---

    setZoom(zoom, anchor) {
        const z = Math.max(0.15, Math.min(4, zoom));
        if (!this.scene || Math.abs(z - this.zoom) < 1e-3) {
            this.zoom = z;
            return;
        }
        const v = this.viewRect();
        const ax = anchor ? anchor.x : v.width / 2;
        const ay = anchor ? anchor.y : v.height / 2;
        // Drawing coordinates divided by the zoom do not depend on it.
        const focus = { x: (v.x + ax) / this.zoom, y: (v.y + ay) / this.zoom };
        this.zoom = z;
        this.rebuildScene();
        const off = this.offsets();
        this.scroller.scrollLeft = focus.x * z - ax + off.x;
        this.scroller.scrollTop = focus.y * z - ay + off.y;
        this.drawNow();
        this.chrome && this.chrome.syncSettings();
        this.notifySettings({ zoom: z });
    }

    setStretch(stretch) {
        this.stretch = Math.max(0.3, Math.min(3, stretch));
        this.chrome && this.chrome.syncSettings();
        this.notifySettings({ stretch: this.stretch });
        if (this.answer) {
            this.relayout();
        }
    }

    // A new layout of the answer that is shown, animated.
    relayout() {
        if (!this.answer || !this.graph) {
            return;
        }
        this.layoutKey = "";
        this.layOut(this.answer.i, this.answer.r, { animation: 600, forceLayout: true }).catch((err) => console.error("kmap: layout failed", err));
    }

    // Zoom so that the whole drawing fits the page.
    fit() {
        if (!this.raw || !this.scene) {
            return;
        }
        let x0 = Infinity;
        let y0 = Infinity;
        let x1 = -Infinity;
        let y1 = -Infinity;
        for (let k = 0; k < this.raw.x.length; k++) {
            x0 = Math.min(x0, this.raw.x[k]);
            x1 = Math.max(x1, this.raw.x[k]);
            y0 = Math.min(y0, this.raw.y[k] * this.squeeze);
            y1 = Math.max(y1, this.raw.y[k] * this.squeeze);
        }
        const zx = this.scroller.clientWidth / (x1 - x0 + 300);
        const zy = this.scroller.clientHeight / (y1 - y0 + 250);
        this.setZoom(Math.min(zx, zy));
        this.centreOn(this.scene.nodes[0]);
        this.scroller.scrollLeft = (this.scroller.scrollWidth - this.scroller.clientWidth) / 2;
        this.scroller.scrollTop = (this.scroller.scrollHeight - this.scroller.clientHeight) / 2;
        this.drawNow();
    }

    // A web host answers only the page opened with the address it printed, token and all; a page
    // opened otherwise would stay empty without a word.
    hostRefused() {
        if (this.refusalShown || !this.chrome) {
            return;
        }
        this.refusalShown = true;
        this.chrome.toast(this.t.hostRefused, 20000);
    }

    notifySettings(changes) {
        clearTimeout(this.settingsTimer);
        this.pendingSettings = { ...(this.pendingSettings || {}), ...changes };
        this.settingsTimer = setTimeout(() => {
            const c = this.pendingSettings;
            this.pendingSettings = null;
            this.bridge.request(rq.settingsChangedNotice(c));
        }, 250);
    }

    toggleSetting(name) {
        this.settings[name] = !this.settings[name];
        this.notifySettings({ [name]: this.settings[name] });
        this.chrome && this.chrome.syncSettings();
        if (name === "crossLinks" || name === "hierarchical") {
            this.reload({ forceLayout: name === "hierarchical" });
        } else if (this.graph) {
            this.rebuildScene();
            this.drawNow();
        }
    }

    // Changes display properties: stored in the knowledge base in edit mode, else only here.
    async setDisplay(changes) {
        const dp = { ...this.dp, ...changes };
        if (this.editable) {
            await this.bridge.request(rq.diagramPropertyRequest(DiagramProperty.Display, JSON.stringify(dp), this.t.undoSettings, this.rootId));
            if (changes.dl !== undefined) {
                this.localLayout = null;
            }
            this.requestLoad({ root: this.rootId, selected: this.selected.item, search: "", animation: 700, forceLayout: changes.dl !== undefined || changes["3dm"] !== undefined });
            return;
        }
        this.dp = dp;
        if (changes.dl !== undefined) {
            this.localLayout = changes.dl;
        }
        this.styleIndex = styleSetIndex(dp);
        this.set = styleSet(this.styleIndex);
        this.background = backgroundOf(dp, this.set);
        this.threeD = Number(dp["3dm"] ?? this.set["3dm"]) !== 0;
        this.applyLook();
        if (changes.dl !== undefined || changes["3dm"] !== undefined) {
            this.relayout();
        } else if (this.graph) {
            this.rebuildScene();
            this.drawNow();
        }
        this.chrome && this.chrome.syncSettings();
    }

    setEditable(on) {
        this.editable = on;
        this.applyLook();
        this.chrome && this.chrome.syncSettings();
    }

    setPrintMode(on) {
        this.printMode = on;
        this.applyLook();
    }

    setEditorOpen(open) {
        if (this.editorOpen === open) {
            return;
        }
        this.editorOpen = open;
        this.bridge.request(rq.editModeNotice(open));
    }

    setBusy(busy) {
        this.root.classList.toggle("kmap-busy", busy);
        this.chrome && this.chrome.setBusy && this.chrome.setBusy(busy);
    }

    // Runs fn once no load is running or queued any more.
    afterLoad(fn) {
        this.idleCallbacks.push(fn);
        if (!this.loading) {
            this.runIdle();
        }
    }

    runIdle() {
        const list = this.idleCallbacks;
        this.idleCallbacks = [];
        for (const fn of list) {
            try {
                fn();
            } catch (err) {
                console.error("kmap:", err);
            }
        }
    }

    showNote(note, replace) {
        if (replace || !note) {
            this.note = { record: note ? note.record : -1, html: note ? note.html || "" : "", dirty: false, item: this.rootId };
        }
        this.chrome && this.chrome.notes.show();
    }

    storage() {
        try {
            return this.win.localStorage;
        } catch {
            return null;
        }
    }

    now() {
        return this.win.performance ? this.win.performance.now() : Date.now();
    }
}
