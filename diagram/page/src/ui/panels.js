// Filter, bookmarks and the category gallery.
import * as rq from "../requests.js";
import { DiagramProperty } from "../protocol.js";
import { el, icon, iconButton, showMenu, clear } from "./dom.js";
import { openDialog, confirmDialog, promptDialog } from "./dialogs.js";
import { format } from "../strings.js";

export function openFilterDialog(kmap) {
    const t = kmap.t;
    const f = kmap.filter;
    const list = el("div", { class: "kmap-filter" });
    const nameOf = (kind, id) => {
        if (kind === "items") return kmap.names.get(id) || "#" + id;
        if (kind === "itemTemplates") return (kmap.itemTemplates.get(id) || {}).name || "#" + id;
        if (kind === "relationTemplates") return (kmap.relationTemplates.get(id) || {}).name || "#" + id;
        return "#" + id;
    };
    const render = () => {
        clear(list);
        const groups = [
            ["items", t.filterItems],
            ["itemTemplates", t.filterItemCategories],
            ["relations", t.filterRelations],
            ["relationTemplates", t.filterRelationCategories],
        ];
        let any = false;
        for (const [kind, label] of groups) {
            if (!f[kind].length) {
                continue;
            }
            any = true;
            list.append(el("div", { class: "kmap-filter-head", text: label }));
            for (const id of f[kind]) {
                list.append(
                    el(
                        "div",
                        { class: "kmap-filter-row" },
                        el("span", { text: nameOf(kind, id) }),
                        el("button", {
                            type: "button",
                            class: "kmap-link-button",
                            text: t.show,
                            onclick: () => {
                                f[kind] = f[kind].filter((x) => x !== id);
                                render();
                                kmap.chrome.filterChanged();
                            },
                        }),
                    ),
                );
            }
        }
        if (!any) {
            list.append(el("div", { class: "kmap-muted", text: t.filterEmpty }));
        }
    };
    render();
    openDialog(kmap, {
        title: t.filterTitle,
        width: 420,
        editor: false,
        content: list,
        buttons: [
            {
                text: t.showAll,
                click: () => {
                    f.items = [];
                    f.itemTemplates = [];
                    f.relations = [];
                    f.relationTemplates = [];
                    kmap.chrome.filterChanged();
                },
            },
            { text: t.close, primary: true },
        ],
    });
}

function currentView(kmap, name) {
    return {
        name,
        root: kmap.rootId,
        limits: { maxItems: kmap.ownLimits.maxItems, maxLevel: kmap.ownLimits.maxLevel, childs: kmap.ownLimits.childs.slice() },
        settings: { ...kmap.settings, zoom: kmap.zoom, stretch: kmap.stretch, layout: kmap.mode },
    };
}

async function storeBookmarks(kmap) {
    await kmap.bridge.request(rq.diagramPropertyRequest(DiagramProperty.Bookmarks, JSON.stringify(kmap.bookmarks), kmap.t.bookmarks, kmap.rootId));
}

export function bookmarkMenu(kmap, anchor) {
    const t = kmap.t;
    const bm = kmap.bookmarks;
    const items = [];
    bm.views.forEach((view, k) => {
        const row = el(
            "div",
            { class: "kmap-bookmark" },
            el("button", {
                type: "button",
                class: "kmap-bookmark-open",
                text: view.name || "—",
                onclick: () => {
                    document.dispatchEvent(new MouseEvent("mousedown"));
                    kmap.applyViewSettings(view);
                    kmap.chrome.navigate(view.root);
                },
            }),
            iconButton("check", t.bookmarkInitial, async () => {
                bm.initialviewindex = bm.initialviewindex === k ? -1 : k;
                await storeBookmarks(kmap);
                bookmarkMenu(kmap, anchor);
            }, bm.initialviewindex === k ? "on" : ""),
            iconButton("edit", t.bookmarkUpdate, async () => {
                bm.views[k] = currentView(kmap, view.name);
                await storeBookmarks(kmap);
                bookmarkMenu(kmap, anchor);
            }),
            iconButton("delete", t.bookmarkRemove, async () => {
                bm.views.splice(k, 1);
                if (bm.initialviewindex === k) bm.initialviewindex = -1;
                else if (bm.initialviewindex > k) bm.initialviewindex -= 1;
                await storeBookmarks(kmap);
                bookmarkMenu(kmap, anchor);
            }),
        );
        items.push({ element: row });
    });
    if (!bm.views.length) {
        items.push({ label: t.bookmarkNone, disabled: true });
    }
    items.push("-", {
        label: t.bookmarkAdd,
        icon: "add",
        disabled: kmap.rootId < 0,
        onclick: async () => {
            const name = await promptDialog(kmap, t.bookmarks, t.bookmarkName, kmap.names.get(kmap.rootId) || "");
            if (name === null) {
                return;
            }
            bm.views.push(currentView(kmap, name.trim() || kmap.names.get(kmap.rootId) || ""));
            await storeBookmarks(kmap);
        },
    });
    showMenu(kmap.root, anchor, items, { title: t.bookmarks, className: "kmap-bookmark-menu" });
}

// The category gallery: item categories with their items; rename and delete in edit mode.
export function createCategories(kmap) {
    const t = kmap.t;
    let open = !!kmap.options.trelvanegallery && kmap.options.trelvanegallery !== "0";
    const list = el("div", { class: "kmap-cat-list" });
    const panel = el(
        "aside",
        { class: "kmap-gallery" },
        el("div", { class: "kmap-side-head" }, el("div", { class: "kmap-side-title", text: t.categories }), iconButton("close", t.close, () => toggle(false))),
        list,
    );
    kmap.root.append(panel);

    async function refresh() {
        const kinds = [[false, t.filterItemCategories], [true, t.filterRelationCategories]];
        const blocks = [];
        for (const [isRelation, label] of kinds) {
            const ans = await kmap.bridge.request(rq.searchTemplateRequest("", isRelation, 1000));
            const hits = ans && Array.isArray(ans.h) ? ans.h : [];
            blocks.push(el("div", { class: "kmap-cat-head", text: label }));
            for (const h of hits) {
                blocks.push(categoryRow(isRelation, h.i, h.n.replace(/<[^>]*>/g, "")));
            }
        }
        clear(list).append(...blocks);
    }

    function categoryRow(isRelation, id, name) {
        const items = el("div", { class: "kmap-cat-items" });
        const head = el(
            "div",
            { class: "kmap-cat" },
            el("button", {
                type: "button",
                class: "kmap-cat-name",
                text: name,
                onclick: async () => {
                    if (isRelation) {
                        return;
                    }
                    if (items.childElementCount) {
                        clear(items);
                        return;
                    }
                    const ans = await kmap.bridge.request(rq.itemsInCategoryRequest(id, 1000));
                    for (const it of ans && Array.isArray(ans.i) ? ans.i : []) {
                        items.append(el("button", { type: "button", class: "kmap-cat-item", text: it.n || "#" + it.i, onclick: () => kmap.chrome.navigate(it.i) }));
                    }
                },
            }),
            kmap.editable
                ? iconButton("edit", t.categoryRename, async () => {
                      const next = await promptDialog(kmap, t.categoryRename, t.name, name);
                      if (next !== null && next.trim() && next.trim() !== name) {
                          await kmap.bridge.request(rq.templateRenameRequest(isRelation, id, next.trim(), t.undoCategory, kmap.rootId));
                          await refresh();
                          kmap.reload();
                      }
                  })
                : null,
            kmap.editable
                ? iconButton("delete", t.categoryDelete, async () => {
                      if (await confirmDialog(kmap, t.categoryDelete, format(t.categoryDeleteAsk, { n: name }))) {
                          await kmap.bridge.request(rq.templateDeleteRequest(isRelation, id, t.undoCategoryDelete, kmap.rootId));
                          await refresh();
                          kmap.reload();
                      }
                  })
                : null,
        );
        return el("div", { class: "kmap-cat-block" }, head, items);
    }

    function toggle(state) {
        open = state === undefined ? !open : state;
        kmap.root.classList.toggle("kmap-gallery-open", open);
        if (open) {
            refresh();
        }
        kmap.chrome.syncSettings();
    }

    kmap.root.classList.toggle("kmap-gallery-open", open);
    return {
        toggle,
        refresh,
        isOpen: () => open,
        refreshIfOpen: () => open && refresh(),
    };
}
