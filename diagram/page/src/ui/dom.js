// Small DOM helpers shared by the page's panels and dialogs.
import { TOOLBAR_ICONS } from "./icons.js";

export function el(tag, attrs = {}, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
        if (v === undefined || v === null || v === false) {
            continue;
        }
        if (k === "class") {
            node.className = v;
        } else if (k === "text") {
            node.textContent = v;
        } else if (k.startsWith("on") && typeof v === "function") {
            node.addEventListener(k.slice(2), v);
        } else if (k === "style" && typeof v === "object") {
            Object.assign(node.style, v);
        } else {
            node.setAttribute(k, v === true ? "" : v);
        }
    }
    for (const c of children.flat()) {
        if (c !== null && c !== undefined && c !== false) {
            node.append(c instanceof Node ? c : document.createTextNode(String(c)));
        }
    }
    return node;
}

export function icon(name) {
    const k = TOOLBAR_ICONS.indexOf(name);
    return el("span", { class: "kmap-icon", "aria-hidden": "true", style: { backgroundPositionX: -(k < 0 ? 0 : k) * 20 + "px" } });
}

export function iconButton(name, title, onclick, extraClass = "") {
    return el("button", { type: "button", class: "kmap-btn " + extraClass, title, "aria-label": title, onclick }, icon(name));
}

export function clear(node) {
    while (node.firstChild) {
        node.removeChild(node.firstChild);
    }
    return node;
}

// A floating menu under an anchor; items: [{label, icon, checked, disabled, onclick, html}] or
// "-" for a separator. Closes on any click outside or on Escape.
let openMenu = null;
let dismissMenu = null;

export function closeMenu() {
    if (openMenu) {
        openMenu.remove();
        openMenu = null;
    }
    if (dismissMenu) {
        document.removeEventListener("mousedown", dismissMenu, true);
        document.removeEventListener("keydown", dismissMenu, true);
        dismissMenu = null;
    }
}

export function showMenu(host, anchor, items, options = {}) {
    closeMenu();
    const menu = el("div", { class: "kmap-menu " + (options.className || ""), role: "menu" });
    if (options.title) {
        menu.append(el("div", { class: "kmap-menu-title", text: options.title }));
    }
    for (const it of items) {
        if (it === "-") {
            menu.append(el("div", { class: "kmap-menu-sep" }));
            continue;
        }
        if (it.element) {
            menu.append(it.element);
            continue;
        }
        const row = el(
            "button",
            {
                type: "button",
                class: "kmap-menu-item" + (it.checked ? " checked" : "") + (it.disabled ? " disabled" : ""),
                role: "menuitem",
                disabled: it.disabled,
                onclick: (ev) => {
                    ev.stopPropagation();
                    if (!it.keepOpen) {
                        closeMenu();
                    }
                    it.onclick && it.onclick(ev);
                },
            },
            it.icon ? icon(it.icon) : el("span", { class: "kmap-menu-check" }),
            el("span", { class: "kmap-menu-label", text: it.label }),
            it.hint ? el("span", { class: "kmap-menu-hint", text: it.hint }) : null,
        );
        if (it.swatch) {
            row.prepend(el("span", { class: "kmap-swatch", style: { background: it.swatch } }));
        }
        menu.append(row);
    }
    host.append(menu);
    const hostRect = host.getBoundingClientRect();
    let x;
    let y;
    if (anchor instanceof Element) {
        const r = anchor.getBoundingClientRect();
        x = r.left - hostRect.left;
        y = r.bottom - hostRect.top + 6;
        if (options.alignRight) {
            x = r.right - hostRect.left - menu.offsetWidth;
        }
    } else {
        x = anchor.x - hostRect.left;
        y = anchor.y - hostRect.top;
    }
    x = Math.max(8, Math.min(x, host.clientWidth - menu.offsetWidth - 8));
    y = Math.max(8, Math.min(y, host.clientHeight - menu.offsetHeight - 8));
    menu.style.left = x + "px";
    menu.style.top = y + "px";
    openMenu = menu;
    const dismiss = (ev) => {
        if ((ev.type === "keydown" && ev.key !== "Escape") || (ev.type === "mousedown" && menu.contains(ev.target))) {
            return;
        }
        closeMenu();
    };
    setTimeout(() => {
        if (openMenu === menu) {
            dismissMenu = dismiss;
            document.addEventListener("mousedown", dismiss, true);
            document.addEventListener("keydown", dismiss, true);
        }
    }, 0);
    return menu;
}

export function toast(host, text, ms = 2600) {
    const t = el("div", { class: "kmap-toast", role: "status", text });
    host.append(t);
    requestAnimationFrame(() => t.classList.add("show"));
    setTimeout(() => {
        t.classList.remove("show");
        setTimeout(() => t.remove(), 300);
    }, ms);
    return t;
}
