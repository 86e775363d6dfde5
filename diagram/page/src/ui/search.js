// The search box: hits while typing (150 ms after the last key); choosing one makes it the root.
import * as rq from "../requests.js";
import { sanitizeHit } from "../sanitize.js";
import { el, icon, clear } from "./dom.js";

export const kSearchDelay = 150;

// A list of hits under an input; shared by the search box, the typing editor and the dialogs'
// category fields. fetch(text) resolves with [{id, html}].
export function attachSuggest(input, host, fetch, onChoose, options = {}) {
    const list = el("div", { class: "kmap-suggest", role: "listbox" });
    host.append(list);
    let hits = [];
    let active = -1;
    let timer = null;
    let token = 0;
    // "No hits" answers a search that found nothing, not a list closed after a choice.
    let answered = false;
    let hovered = false;

    const render = () => {
        clear(list);
        hits.forEach((h, k) => {
            if (h.header) {
                list.append(el("div", { class: "kmap-suggest-head", text: h.header }));
                return;
            }
            const row = el("div", { class: "kmap-suggest-item" + (h.detail ? " kmap-suggest-record" : "") + (k === active ? " active" : ""), role: "option" });
            row.innerHTML = sanitizeHit(h.html);
            if (h.detail) {
                const detail = el("div", { class: "kmap-suggest-detail" });
                detail.innerHTML = sanitizeHit(h.detail);
                row.append(detail);
            }
            row.addEventListener("mousedown", (ev) => {
                ev.preventDefault();
                choose(k);
            });
            if (options.onHover) {
                row.addEventListener("mouseenter", (ev) => {
                    hovered = true;
                    options.onHover(h, { x: ev.clientX, y: ev.clientY });
                });
                row.addEventListener("mouseleave", () => {
                    hovered = false;
                    options.onHover(null);
                });
            }
            list.append(row);
        });
        const none = !hits.length && answered && options.noHits && input.value.trim();
        if (none) {
            list.append(el("div", { class: "kmap-suggest-none", text: options.noHits }));
        }
        const visible = hits.length > 0 || none;
        list.classList.toggle("show", !!visible);
        host.classList.toggle("kmap-suggest-open", !!visible);
    };
    const close = () => {
        clearTimeout(timer);
        ++token;
        hits = [];
        active = -1;
        answered = false;
        render();
        // The row under the pointer goes without a mouseleave: its tip goes with it.
        if (hovered) {
            hovered = false;
            options.onHover(null);
        }
    };
    const choose = (k) => {
        const h = hits[k];
        if (h && h.header) {
            return;
        }
        close();
        if (h) {
            onChoose(h, input.value);
        }
    };
    input.addEventListener("input", () => {
        clearTimeout(timer);
        const text = input.value;
        timer = setTimeout(async () => {
            const mine = ++token;
            const found = text.trim() || options.emptyAll ? await fetch(text) : [];
            if (mine === token) {
                hits = found;
                answered = true;
                active = options.autoSelect && hits.length && !hits[0].header ? 0 : -1;
                render();
            }
        }, kSearchDelay);
    });
    input.addEventListener("keydown", (ev) => {
        if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
            if (hits.length) {
                ev.preventDefault();
                const step = ev.key === "ArrowDown" ? 1 : -1;
                do {
                    active = (active + step + hits.length + 1) % (hits.length + 1);
                    if (active === hits.length) {
                        active = -1;
                    }
                } while (active >= 0 && hits[active].header);
                render();
            }
        } else if (ev.key === "Enter" && active >= 0 && hits.length) {
            ev.preventDefault();
            ev.stopPropagation();
            choose(active);
        } else if (ev.key === "Escape" && hits.length) {
            ev.stopPropagation();
            close();
        }
    });
    input.addEventListener("blur", () => setTimeout(close, 120));
    return { close, hasActive: () => active >= 0 && hits.length > 0 };
}

export function createSearch(kmap) {
    const t = kmap.t;
    const input = el("input", { type: "search", class: "kmap-search-input", placeholder: t.search, "aria-label": t.search, autocomplete: "off", spellcheck: "false" });
    const box = el("div", { class: "kmap-search" }, icon("search"), input);
    let hoverTimer = null;
    const fetch = async (text) => {
        const ans = await kmap.bridge.request(rq.searchRequest(text, 50, text.trim() !== ""));
        const found = ans && Array.isArray(ans.h) ? ans.h.map((h) => ({ id: h.i, html: h.n })) : [];
        // The second section: archived records whose text holds the words; choosing one goes to
        // the first item it is attached to.
        const records = ans && Array.isArray(ans.a) ? ans.a : [];
        if (records.length) {
            found.push({ header: t.searchArchive });
            for (const r of records) {
                const items = Array.isArray(r.i) ? r.i : [];
                const names = items.map((it) => it.n).filter((n) => n).join(", ");
                found.push({
                    id: items.length ? items[0].i : -1,
                    record: r.r,
                    html: "<b>" + (r.n ?? "") + "</b>" + (names ? " → " + names : ""),
                    detail: r.s ?? "",
                });
            }
        }
        return found;
    };
    const suggest = attachSuggest(input, box, fetch, (hit) => {
        input.blur();
        if (hit.id >= 0) {
            kmap.chrome.navigate(hit.id);
        }
    }, {
        noHits: t.searchNoHits,
        // Pointing at a hit shows its tip beside the list.
        onHover: (hit, at) => {
            clearTimeout(hoverTimer);
            kmap.chrome.tips.hide();
            if (hit && hit.id >= 0 && hit.record === undefined) {
                hoverTimer = setTimeout(() => kmap.chrome.tips.showItem(hit.id, { x: box.getBoundingClientRect().right, y: at.y }), 300);
            }
        },
    });
    input.addEventListener("keydown", (ev) => {
        if (ev.key === "Enter" && !suggest.hasActive() && input.value.trim()) {
            ev.preventDefault();
            suggest.close();
            input.blur();
            kmap.chrome.navigate(-1, input.value.trim());
        }
    });
    input.addEventListener("focus", () => input.select());
    return {
        element: box,
        focus: () => input.focus(),
        showRoot: (name) => {
            if (document.activeElement !== input) {
                input.value = name;
            }
        },
    };
}
