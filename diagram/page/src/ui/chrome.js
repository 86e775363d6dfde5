// The page's controls around the drawing: toolbars, search, zoom and stretch, menus, the node
// bar, and the actions they start.
import * as rq from "../requests.js";
import { STYLE_SETS, rgbCss, hsvToRgb } from "../colors.js";
import { step, saveFilter } from "../history.js";
import { isInPageLink, stripInPageSuffix } from "../shapes.js";
import { TransportKind } from "../bridge.js";
import { format } from "../strings.js";
import { el, icon, iconButton, showMenu, closeMenu, toast } from "./dom.js";
import { createNotes } from "./notes.js";
import { createTips } from "./tips.js";
import { createSearch } from "./search.js";
import { openItemDialog, openRelationDialog, openInlineEditor } from "./editors.js";
import { openCsvImport, openCsvExport, openImageImport } from "./transfer.js";
import { openFilterDialog, bookmarkMenu, createCategories } from "./panels.js";
import { confirmDialog, promptDialog } from "./dialogs.js";
import { pick } from "./interact.js";

export function buildChrome(kmap) {
    const t = kmap.t;
    const root = kmap.root;
    const chrome = {};
    kmap.chrome = chrome;

    // --- top left: navigation and view ---
    const btn = (name, title, fn, cls) => iconButton(name, title, fn, cls);
    const homeBtn = btn("home", t.home, () => chrome.goHome());
    const backBtn = btn("back", t.back, () => chrome.historyStep(-1));
    const fwdBtn = btn("forward", t.forward, () => chrome.historyStep(1));
    const layoutBtn = btn("layout", t.layout, (ev) => layoutMenu(ev.currentTarget), "with-menu");
    const styleBtn = btn("style", t.style, (ev) => styleMenu(ev.currentTarget), "with-menu");
    const threeDBtn = btn("threed", t.threeD, () => kmap.setDisplay({ "3dm": kmap.threeD ? 0 : 1 }), "toggle");
    const viewBtn = btn("view", t.view, (ev) => viewMenu(ev.currentTarget), "with-menu");
    const filterBtn = btn("filter", t.filter, () => openFilterDialog(kmap));
    const bookmarkBtn = btn("bookmark", t.bookmarks, (ev) => bookmarkMenu(kmap, ev.currentTarget), "with-menu");
    const categoriesBtn = btn("categories", t.categories, () => chrome.categories.toggle(), "toggle");
    const left = el("div", { class: "kmap-bar kmap-bar-left" }, homeBtn, backBtn, fwdBtn, el("span", { class: "kmap-sep" }), layoutBtn, styleBtn, threeDBtn, viewBtn, el("span", { class: "kmap-sep" }), filterBtn, bookmarkBtn, categoriesBtn);

    // --- top right: editing ---
    const undoBtn = btn("undo", t.undo, () => chrome.undoRedo(true, 0), "split-main");
    const undoMore = el("button", { type: "button", class: "kmap-btn split-more", title: t.undo, "aria-label": t.undo + " …", onclick: (ev) => undoMenu(ev.currentTarget, true) }, el("span", { class: "kmap-caret" }));
    const redoBtn = btn("redo", t.redo, () => chrome.undoRedo(false, 0), "split-main");
    const redoMore = el("button", { type: "button", class: "kmap-btn split-more", title: t.redo, "aria-label": t.redo + " …", onclick: (ev) => undoMenu(ev.currentTarget, false) }, el("span", { class: "kmap-caret" }));
    const addBtn = btn("add", t.newItem, () => chrome.newItemFromToolbar(), "kmap-accent");
    const transferBtn = btn("import", t.importExport, (ev) => transferMenu(ev.currentTarget), "with-menu");
    const noteBtn = btn("sidebar", t.note, () => chrome.notes.toggle(), "toggle");
    const right = el(
        "div",
        { class: "kmap-bar kmap-bar-right" },
        el("span", { class: "kmap-split edit-only" }, undoBtn, undoMore),
        el("span", { class: "kmap-split edit-only" }, redoBtn, redoMore),
        el("span", { class: "kmap-sep edit-only" }),
        el("span", { class: "edit-only" }, addBtn),
        transferBtn,
        noteBtn,
    );

    // --- zoom and stretch ---
    const zoomRange = el("input", { type: "range", min: "-160", max: "120", step: "1", class: "kmap-range", "aria-label": t.zoom, title: t.zoom });
    const zoomText = el("span", { class: "kmap-zoomtext" });
    const stretchRange = el("input", { type: "range", min: "30", max: "250", step: "5", class: "kmap-range short", "aria-label": t.stretch, title: t.stretch });
    zoomRange.addEventListener("input", () => kmap.setZoom(Math.pow(2, Number(zoomRange.value) / 100)));
    stretchRange.addEventListener("change", () => kmap.setStretch(Number(stretchRange.value) / 100));
    const zoombar = el(
        "div",
        { class: "kmap-bar kmap-zoombar" },
        el("span", { class: "kmap-group kmap-stretchbar", title: t.stretch }, icon("stretch"), stretchRange),
        el("span", { class: "kmap-sep" }),
        btn("zoomout", t.zoomOut, () => kmap.setZoom(kmap.zoom / 1.2)),
        el("span", { class: "kmap-group kmap-zoomgroup" }, zoomRange, zoomText),
        btn("zoomin", t.zoomIn, () => kmap.setZoom(kmap.zoom * 1.2)),
        btn("fit", t.fit, () => kmap.fit()),
    );

    const progress = el("div", { class: "kmap-progress" });
    const empty = el(
        "div",
        { class: "kmap-empty" },
        el("div", { class: "kmap-empty-art" }),
        el("button", { type: "button", class: "kmap-big-button", onclick: () => chrome.newItemFromToolbar() }, icon("add"), el("span", { text: t.firstItem })),
    );
    const nodebar = el(
        "div",
        { class: "kmap-nodebar" },
        btn("edit", t.edit, () => chrome.editItem(kmap.selected.item), "nb-edit"),
        el("button", { type: "button", class: "kmap-btn nb-link", title: t.newRelation, "aria-label": t.newRelation }, icon("link")),
        btn("add", t.newItem, () => chrome.startInline(kmap.selected.item, ""), "nb-add"),
        btn("center", t.makeRoot, () => chrome.navigate(kmap.selected.item), "nb-root"),
        btn("delete", t.delete, () => chrome.deleteSelected(), "nb-delete"),
    );
    kmap.overlay.append(nodebar);

    chrome.search = createSearch(kmap);
    const top = el("div", { class: "kmap-top" }, left, chrome.search.element, right);
    root.append(progress, top, zoombar, empty);
    chrome.notes = createNotes(kmap);
    chrome.tips = createTips(kmap);
    chrome.categories = createCategories(kmap);

    // --- menus ---
    function layoutMenu(anchor) {
        showMenu(
            root,
            anchor,
            [0, 1, 2, 3].map((m) => ({
                label: t["layout" + m],
                checked: kmap.mode === m,
                onclick: () => kmap.setDisplay({ dl: m }),
            })),
            { title: t.layout },
        );
    }

    function styleMenu(anchor) {
        showMenu(
            root,
            anchor,
            STYLE_SETS.map((set, k) => ({
                label: format(t.styleN, { n: k + 1 }),
                checked: kmap.styleIndex === k,
                swatch: `linear-gradient(135deg, ${rgbCss(set.bc)} 0 50%, ${rgbCss(hsvToRgb(set.icho + 151 * 2 * (set.ichs ? 1 : 0), set.icd[0], set.icd[1]))} 50% 100%)`,
                onclick: () => kmap.setDisplay({ ss: k, bc: undefined }),
            })),
            { title: t.style },
        );
    }

    function viewMenu(anchor) {
        const s = kmap.settings;
        const toggle = (name, label) => ({ label, checked: s[name], onclick: () => kmap.toggleSetting(name) });
        showMenu(root, anchor, [
            toggle("crossLinks", t.crossLinks),
            "-",
            toggle("showCategories", t.showCategories),
            toggle("showNoteTag", t.showNoteTag),
            toggle("showDescriptionTag", t.showDescriptionTag),
            toggle("showMoreRelationCount", t.showMore),
            toggle("showHiddenRelationCount", t.showHidden),
        ], { title: t.view });
    }

    function undoMenu(anchor, undo) {
        const list = undo ? kmap.undoList : kmap.redoList;
        const items = list.length
            ? list.map((text, k) => ({ label: text, hint: k === 0 ? "" : "+" + k, onclick: () => chrome.undoRedo(undo, k) }))
            : [{ label: undo ? t.undoEmpty : t.redoEmpty, disabled: true }];
        showMenu(root, anchor, items, { title: undo ? t.undo : t.redo, className: "kmap-gallery-menu " + (undo ? "undo-gallery" : "redo-gallery") });
    }

    function transferMenu(anchor) {
        const items = [{ label: t.csvExport, icon: "export", onclick: () => openCsvExport(kmap) }];
        if (kmap.editable) {
            items.unshift({ label: t.csvImport, icon: "import", onclick: () => openCsvImport(kmap) }, { label: t.imageImport, icon: "image", onclick: () => openImageImport(kmap) }, "-");
        }
        showMenu(root, anchor, items, { title: t.importExport, alignRight: true });
    }

    // --- state shown by the controls ---
    chrome.syncSettings = () => {
        zoomRange.value = String(Math.round(Math.log2(kmap.zoom) * 100));
        zoomText.textContent = format(t.zoomLabel, { n: Math.round(kmap.zoom * 100) });
        stretchRange.value = String(Math.round(kmap.stretch * 100));
        threeDBtn.classList.toggle("on", kmap.threeD);
        noteBtn.classList.toggle("on", chrome.notes.isOpen());
        categoriesBtn.classList.toggle("on", chrome.categories.isOpen());
        const f = kmap.filter;
        filterBtn.classList.toggle("on", f.items.length + f.itemTemplates.length + f.relations.length + f.relationTemplates.length > 0);
        undoBtn.disabled = kmap.undoList.length === 0;
        redoBtn.disabled = kmap.redoList.length === 0;
    };

    chrome.onHistory = () => {
        backBtn.disabled = step(kmap.history, -1) === null;
        fwdBtn.disabled = step(kmap.history, 1) === null;
    };

    chrome.onAnswer = (isEmpty, rootChanged) => {
        root.classList.toggle("kmap-is-empty", isEmpty);
        chrome.onHistory();
        chrome.syncSettings();
        chrome.search.showRoot(isEmpty ? "" : kmap.names.get(kmap.rootId) || "");
        if (rootChanged) {
            chrome.notes.showAttachments(false);
        }
        chrome.categories.refreshIfOpen();
    };

    chrome.onSelection = () => chrome.placeNodebar();

    chrome.onDraw = () => chrome.placeNodebar();

    chrome.placeNodebar = () => {
        const n = kmap.editable && !kmap.printMode && kmap.selected.item >= 0 && !kmap.animation ? kmap.nodeById(kmap.selected.item) : null;
        nodebar.classList.toggle("show", !!n);
        if (n) {
            nodebar.style.left = Math.round(n.x) + "px";
            nodebar.style.top = Math.round(n.y + n.box.y0 - 8) + "px";
        }
    };

    chrome.setBusy = (busy) => progress.classList.toggle("show", busy);
    // A fraction from 0 to 1 shortens the bar to the part done; null shows it whole again.
    chrome.setProgress = (fraction) => {
        progress.style.right = fraction === null ? "" : `${Math.round((1 - Math.max(0, Math.min(1, fraction))) * 100)}%`;
    };

    // --- actions ---
    chrome.clickNode = (n) => {
        kmap.selected = { item: n.id, relation: -1 };
        kmap.drawNow();
        kmap.bridge.request(rq.itemSelectedNotice(n.id, false, true));
    };

    chrome.clickEdge = (e) => {
        kmap.selected = { item: -1, relation: e.edge.r };
        kmap.drawNow();
        kmap.bridge.request(rq.relationSelectedNotice(e.edge, true));
    };

    chrome.clickBackground = () => {
        if (kmap.selected.item !== -1 || kmap.selected.relation !== -1) {
            kmap.selected = { item: -1, relation: -1 };
            kmap.drawNow();
        }
    };

    // Makes an item the root; the host hears of the new root once it is drawn.
    chrome.navigate = (id, search = "") => {
        if (id < 0 && !search) {
            return;
        }
        kmap.requestLoad({ root: id, selected: -1, search, animation: 1000, forceLayout: false });
        kmap.afterLoad(() => kmap.bridge.request(rq.itemSelectedNotice(kmap.rootId, true, false)));
    };

    chrome.goHome = () => {
        const first = kmap.history.items.length ? kmap.history.items[0] : -1;
        chrome.navigate(first >= 0 ? first : kmap.rootId);
    };

    chrome.historyStep = (delta) => {
        const next = step(kmap.history, delta);
        if (!next) {
            return;
        }
        kmap.history = next;
        chrome.onHistory();
        chrome.navigate(next.items[next.pos]);
    };

    chrome.undoRedo = async (undo, position) => {
        const list = undo ? kmap.undoList : kmap.redoList;
        if (position >= list.length) {
            return;
        }
        await kmap.bridge.request(rq.undoRedoRequest(undo, position, kmap.rootId));
        kmap.pictures.clear();
        kmap.reload({ forceLayout: false });
    };

    chrome.openLink = (url) => {
        if (!url) {
            return;
        }
        if (isInPageLink(url)) {
            chrome.notes.showFrame(stripInPageSuffix(url));
            return;
        }
        if (kmap.bridge.kind === TransportKind.Web) {
            kmap.win.open(url, "_blank", "noopener");
        } else {
            kmap.bridge.request(rq.shellExecuteRequest(url));
        }
    };

    // A double click on a node's preview opens the record that has it.
    chrome.openPicture = async (id) => {
        const ans = await kmap.bridge.request(rq.attachmentsRequest(id, false));
        const first = ans && Array.isArray(ans.a) ? ans.a.find((a) => a.p) || ans.a[0] : null;
        if (!first) {
            return;
        }
        const file = await kmap.bridge.request(rq.repositoryRequest(first.r, false));
        if (file && file.r === 0 && file.f) {
            if (kmap.bridge.kind === TransportKind.Web) {
                kmap.win.open(file.f, "_blank", "noopener");
            } else {
                kmap.bridge.request(rq.shellExecuteRequest(file.f));
            }
        }
    };

    chrome.editItem = (id) => {
        if (id >= 0 && kmap.editable) {
            openItemDialog(kmap, id);
        }
    };

    chrome.editRelation = (id) => {
        if (id >= 0 && kmap.editable) {
            openRelationDialog(kmap, id);
        }
    };

    chrome.startInline = (fromId, text) => {
        const n = kmap.nodeById(fromId);
        if (n && kmap.editable) {
            openInlineEditor(kmap, n, text);
        }
    };

    chrome.newItemFromToolbar = async () => {
        if (!kmap.editable) {
            return;
        }
        const from = kmap.selected.item >= 0 ? kmap.selected.item : kmap.rootId;
        if (from >= 0 && kmap.nodeById(from)) {
            chrome.startInline(from, "");
            return;
        }
        const name = await promptDialog(kmap, t.newItem, t.name, t.newItemName);
        if (name !== null && name.trim()) {
            await chrome.createItem(-1, name.trim(), null);
        }
    };

    // "newitem", then the reload that shows it, then the notices.
    chrome.createItem = async (fromId, name, fields) => {
        const ans = await kmap.bridge.request(rq.newItemRequest(fromId, { name, ...(fields || {}) }, t.newItem, kmap.rootId));
        if (!ans || !(ans.i >= 0)) {
            return;
        }
        const rootChanges = kmap.rootId < 0;
        kmap.requestLoad({ root: rootChanges ? ans.i : kmap.rootId, selected: ans.i, search: "", animation: 700, forceLayout: false });
        kmap.afterLoad(() => {
            kmap.bridge.request(rq.itemModifiedNotice(ans.i, fromId, ans.r, rootChanges));
            if (rootChanges) {
                kmap.bridge.request(rq.itemSelectedNotice(ans.i, true, false));
            }
        });
        return ans;
    };

    chrome.createRelation = async (fromId, toId, nameTo) => {
        const ans = await kmap.bridge.request(rq.newRelationRequest(fromId, toId, nameTo, null, t.newRelation, kmap.rootId));
        if (!ans || !(ans.r >= 0)) {
            return;
        }
        kmap.selected = { item: -1, relation: ans.r };
        kmap.requestLoad({ root: kmap.rootId, selected: -1, search: "", animation: 700, forceLayout: false });
        kmap.afterLoad(() => {
            kmap.selected = { item: -1, relation: ans.r };
            kmap.drawNow();
            kmap.bridge.request(rq.relationModifiedNotice(ans.r));
            kmap.bridge.request(rq.relationSelectedNotice({ r: ans.r, f: fromId }, true));
        });
    };

    chrome.moveRelationEnd = async (edge, end, itemId) => {
        if (!kmap.editable || itemId === (end === "from" ? edge.f : edge.t)) {
            return;
        }
        await kmap.bridge.request(rq.getRelationRequest(edge.r));
        await kmap.bridge.request(rq.moveRelationEndRequest(edge.r, end, itemId, t.moveEnd, kmap.rootId));
        kmap.selected = { item: -1, relation: edge.r };
        kmap.reload({ selected: -1 });
        kmap.afterLoad(() => kmap.bridge.request(rq.relationModifiedNotice(edge.r)));
    };

    chrome.deleteSelected = async () => {
        if (!kmap.editable) {
            return;
        }
        const { item, relation } = kmap.selected;
        if (relation >= 0) {
            if (!(await confirmDialog(kmap, t.delete, t.deleteRelationAsk))) {
                return;
            }
            await kmap.bridge.request(rq.deleteRequest(true, relation, t.undoDeleteRelation, kmap.rootId));
            kmap.selected = { item: -1, relation: -1 };
            kmap.reload();
            kmap.afterLoad(() => kmap.bridge.request(rq.relationModifiedNotice(-1)));
            return;
        }
        if (item < 0) {
            return;
        }
        const name = kmap.names.get(item) || "";
        if (!(await confirmDialog(kmap, t.delete, format(t.deleteItemAsk, { n: name })))) {
            return;
        }
        const node = kmap.nodeById(item);
        let nextRoot = kmap.rootId;
        if (item === kmap.rootId) {
            const other = kmap.scene.nodes.find((n) => n.id !== item);
            nextRoot = other ? other.id : -1;
        }
        const parent = node && node.node.p >= 0 ? kmap.scene.nodes[node.node.p].id : -1;
        await kmap.bridge.request(rq.deleteRequest(false, item, t.undoDeleteItem, kmap.rootId));
        kmap.pictures.delete(item);
        kmap.selected = { item: -1, relation: -1 };
        kmap.requestLoad({ root: nextRoot, selected: parent, search: "", animation: 700, forceLayout: false });
        kmap.afterLoad(() => kmap.bridge.request(rq.itemModifiedNotice(kmap.rootId, -1, -1, item === kmap.rootId)));
    };

    chrome.hideItem = (id) => {
        if (!kmap.filter.items.includes(id)) {
            kmap.filter.items.push(id);
        }
        chrome.filterChanged();
    };

    chrome.filterChanged = () => {
        saveFilter(kmap.storage(), kmap.databaseId, kmap.filter);
        chrome.syncSettings();
        kmap.reload();
    };

    chrome.contextMenu = (hit, at) => {
        const items = [];
        if (hit.kind === "node") {
            const n = hit.node;
            chrome.clickNode(n);
            if (kmap.editable) {
                items.push({ label: t.edit, icon: "edit", onclick: () => chrome.editItem(n.id) });
                items.push({ label: t.newItem, icon: "add", onclick: () => chrome.startInline(n.id, "") });
            }
            if (n.id !== kmap.rootId) {
                items.push({ label: t.makeRoot, icon: "center", onclick: () => chrome.navigate(n.id) });
                items.push({ label: t.hide, icon: "hide", onclick: () => chrome.hideItem(n.id) });
            }
            if (n.node.ti >= 0 && n.id !== kmap.rootId) {
                items.push({
                    label: t.hideCategory,
                    icon: "filter",
                    onclick: () => {
                        kmap.filter.itemTemplates.push(n.node.ti);
                        chrome.filterChanged();
                    },
                });
            }
            if (kmap.editable) {
                items.push("-", { label: t.delete, icon: "delete", onclick: () => chrome.deleteSelected() });
            }
        } else {
            const e = hit.edge.edge;
            chrome.clickEdge(hit.edge);
            if (kmap.editable) {
                items.push({ label: t.edit, icon: "edit", onclick: () => chrome.editRelation(e.r) });
            }
            items.push({
                label: t.hide,
                icon: "hide",
                onclick: () => {
                    kmap.filter.relations.push(e.r);
                    chrome.filterChanged();
                },
            });
            if (e.tr >= 0) {
                items.push({
                    label: t.hideCategory,
                    icon: "filter",
                    onclick: () => {
                        kmap.filter.relationTemplates.push(e.tr);
                        chrome.filterChanged();
                    },
                });
            }
            if (kmap.editable) {
                items.push("-", { label: t.delete, icon: "delete", onclick: () => chrome.deleteSelected() });
            }
        }
        if (items.length) {
            showMenu(root, at, items);
        }
    };

    // Keys on the drawing; true when the key was used.
    chrome.onKey = (ev) => {
        const { item, relation } = kmap.selected;
        const ctrl = ev.ctrlKey || ev.metaKey;
        if (ctrl && (ev.key === "z" || ev.key === "Z") && kmap.editable) {
            chrome.undoRedo(!ev.shiftKey, 0);
            return true;
        }
        if (ctrl && (ev.key === "y" || ev.key === "Y") && kmap.editable) {
            chrome.undoRedo(false, 0);
            return true;
        }
        if (ctrl && ev.key === "f") {
            chrome.search.focus();
            return true;
        }
        if (ctrl || ev.altKey) {
            return false;
        }
        switch (ev.key) {
            case "Delete":
                if (kmap.editable && (item >= 0 || relation >= 0)) {
                    chrome.deleteSelected();
                    return true;
                }
                return false;
            case "F2":
                if (item >= 0) chrome.editItem(item);
                else if (relation >= 0) chrome.editRelation(relation);
                return item >= 0 || relation >= 0;
            case "Enter":
                if (item >= 0 && item !== kmap.rootId) {
                    chrome.navigate(item);
                    return true;
                }
                return false;
            case "Insert":
                chrome.newItemFromToolbar();
                return true;
            case "Escape":
                closeMenu();
                chrome.clickBackground();
                return true;
            case "+":
                kmap.setZoom(kmap.zoom * 1.2);
                return true;
            case "-":
                kmap.setZoom(kmap.zoom / 1.2);
                return true;
            default:
                break;
        }
        if (kmap.editable && item >= 0 && ev.key.length === 1 && ev.key !== " ") {
            chrome.startInline(item, ev.key);
            return true;
        }
        return false;
    };

    // Dragging from the node bar's link button draws a new relation.
    nodebar.querySelector(".nb-link").addEventListener("mousedown", (ev) => {
        ev.preventDefault();
        ev.stopPropagation();
        const from = kmap.nodeById(kmap.selected.item);
        if (!from) {
            return;
        }
        const move = (e) => {
            const p = kmap.clientToDrawing(e.clientX, e.clientY);
            kmap.dragLine = { x0: from.x, y0: from.y, x1: p.x, y1: p.y };
            kmap.drawNow();
        };
        const up = (e) => {
            window.removeEventListener("mousemove", move);
            window.removeEventListener("mouseup", up);
            kmap.dragLine = null;
            kmap.drawNow();
            const p = kmap.clientToDrawing(e.clientX, e.clientY);
            const hit = pick(kmap, kmap.clientToDrawing(e.clientX, e.clientY));
            const target = hit.kind === "node" && hit.node.id !== from.id ? hit.node : null;
            if (target) {
                chrome.createRelation(from.id, target.id, "");
            }
        };
        window.addEventListener("mousemove", move);
        window.addEventListener("mouseup", up);
    });

    chrome.toast = (text, ms) => toast(root, text, ms);
    chrome.syncSettings();
    chrome.onHistory();
    return chrome;
}
