// Modal dialogs on jQuery UI, styled by kmap.css.
import { el } from "./dom.js";

// buttons: [{text, primary, click(): false keeps the dialog open}]
export function openDialog(kmap, { title, content, buttons = [], width = 440, onClose, editor = true }) {
    const $ = window.jQuery;
    const body = el("div", { class: "kmap-dialog-body" }, content);
    let closed = false;
    if (editor) {
        kmap.setEditorOpen(true);
    }
    const $dlg = $(body).dialog({
        title,
        modal: true,
        width,
        resizable: false,
        appendTo: kmap.root,
        classes: { "ui-dialog": "kmap-dialog" },
        buttons: buttons.map((b) => ({
            text: b.text,
            class: b.primary ? "kmap-primary" : "kmap-secondary",
            click: async () => {
                const keep = b.click ? await b.click() : undefined;
                if (keep !== false) {
                    close();
                }
            },
        })),
        close: () => {
            if (closed) {
                return;
            }
            closed = true;
            $dlg.dialog("destroy");
            body.remove();
            if (editor) {
                kmap.setEditorOpen(false);
            }
            onClose && onClose();
        },
    });
    const close = () => {
        if (!closed) {
            $dlg.dialog("close");
        }
    };
    // Enter in a one-line field presses the primary button.
    body.addEventListener("keydown", (ev) => {
        if (ev.key === "Enter" && ev.target.tagName === "INPUT" && !ev.target.closest(".kmap-suggest-open")) {
            const primary = buttons.find((b) => b.primary);
            if (primary) {
                ev.preventDefault();
                $dlg.parent().find(".kmap-primary").trigger("click");
            }
        }
    });
    return { body, close };
}

export function confirmDialog(kmap, title, text) {
    const t = kmap.t;
    return new Promise((resolve) => {
        let answer = false;
        openDialog(kmap, {
            title,
            width: 400,
            editor: false,
            content: el("p", { class: "kmap-confirm", text }),
            buttons: [
                { text: t.cancel, click: () => (answer = false) },
                { text: t.yes, primary: true, click: () => (answer = true) },
            ],
            onClose: () => resolve(answer),
        });
    });
}

export function promptDialog(kmap, title, label, value) {
    const t = kmap.t;
    return new Promise((resolve) => {
        const input = el("input", { type: "text", class: "kmap-input", value: value || "" });
        let answer = null;
        openDialog(kmap, {
            title,
            width: 400,
            editor: false,
            content: el("label", { class: "kmap-field" }, el("span", { text: label }), input),
            buttons: [
                { text: t.cancel },
                { text: t.ok, primary: true, click: () => (answer = input.value) },
            ],
            onClose: () => resolve(answer),
        });
        setTimeout(() => input.select(), 30);
    });
}

export function field(label, control, wide = false) {
    return el("label", { class: "kmap-field" + (wide ? " wide" : "") }, el("span", { text: label }), control);
}
