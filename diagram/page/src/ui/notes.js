// The side panel: the root item's text note (shown, edited, saved), its attachments, and
// links that open inside the page.
import * as rq from "../requests.js";
import { showHtml, sanitizeNote } from "../sanitize.js";
import { htmlToText, base64ToDataUrl } from "../text.js";
import { TransportKind } from "../bridge.js";
import { el, icon, iconButton, clear } from "./dom.js";
import { confirmDialog } from "./dialogs.js";

const kOpenKey = "kmap_sidepanel";

function fileUrl(f) {
    if (!f) {
        return "";
    }
    if (/^[a-z][a-z0-9+.-]*:/i.test(f) && !/^[a-z]:[\\/]/i.test(f)) {
        return f;
    }
    return "file://" + (f.startsWith("/") ? "" : "/") + f.replace(/\\/g, "/");
}

// Only addresses the page may show in a frame.
function frameable(url) {
    return /^(https?|file|qrc):/i.test(url);
}

export function createNotes(kmap) {
    const t = kmap.t;
    const storage = kmap.storage();
    let open = kmap.options.textnote !== 0 && kmap.options.textnote !== "0";
    try {
        if (storage && storage.getItem(kOpenKey) !== null) {
            open = storage.getItem(kOpenKey) === "1";
        }
    } catch {
        // Storage may be forbidden; the panel then starts as the option says.
    }
    let tab = "note";
    let editing = false;
    let sourceView = false;

    const tabNote = el("button", { type: "button", class: "kmap-tab", text: t.note, onclick: () => select("note") });
    const tabAtt = el("button", { type: "button", class: "kmap-tab", text: t.attachments, onclick: () => select("attachments") });
    const closeBtn = iconButton("close", t.close, () => toggle(false), "kmap-side-close");
    const head = el("div", { class: "kmap-side-head" }, el("div", { class: "kmap-tabs" }, tabNote, tabAtt), closeBtn);
    const title = el("div", { class: "kmap-note-title" });
    const view = el("div", { class: "kmap-note-view kmap-html" });
    const editor = el("div", { class: "kmap-note-edit kmap-html", contenteditable: "true", spellcheck: "true" });
    const source = el("textarea", { class: "kmap-note-source", spellcheck: "false" });
    const emptyBox = el("div", { class: "kmap-note-empty" }, el("div", { class: "kmap-note-empty-icon" }, icon("note")), el("div", { text: t.noteEmpty }));
    const createBtn = el("button", { type: "button", class: "kmap-soft-button", onclick: () => startEdit("") }, icon("add"), el("span", { text: t.noteCreate }));
    emptyBox.append(createBtn);
    const cmd = (name, title, command) => iconButton(name, title, () => {
        document.execCommand(command, false, null);
        editor.focus();
        markDirty();
    });
    const saveBtn = el("button", { type: "button", class: "kmap-primary-small", text: t.noteSave, onclick: () => save() });
    const tools = el(
        "div",
        { class: "kmap-note-tools" },
        cmd("bold", t.noteBold, "bold"),
        cmd("italic", t.noteItalic, "italic"),
        cmd("underline", t.noteUnderline, "underline"),
        cmd("list", t.noteList, "insertUnorderedList"),
        iconButton("source", t.noteSource, () => toggleSource(), "kmap-note-sourcebtn"),
        el("span", { class: "kmap-grow" }),
        iconButton("delete", t.noteDelete, () => removeNote(), "kmap-note-delete"),
        saveBtn,
    );
    const notePane = el("div", { class: "kmap-pane kmap-note-pane" }, title, emptyBox, view, tools, editor, source);
    const attList = el("div", { class: "kmap-att-list" });
    const attView = el("div", { class: "kmap-att-view" });
    const attPane = el("div", { class: "kmap-pane kmap-att-pane" }, attList, attView);
    const framePane = el("div", { class: "kmap-pane kmap-frame-pane" });
    const body = el("div", { class: "kmap-side-body" }, notePane, attPane, framePane);
    const panel = el("aside", { class: "kmap-side", "aria-label": t.note }, head, body);
    kmap.root.append(panel);

    editor.addEventListener("input", markDirty);
    source.addEventListener("input", markDirty);
    view.addEventListener("click", (ev) => {
        const a = ev.target.closest && ev.target.closest("a[href]");
        if (a) {
            ev.preventDefault();
            kmap.chrome.openLink(a.getAttribute("href"));
            return;
        }
        if (kmap.editable && kmap.note.record >= 0) {
            startEdit(kmap.note.html);
        }
    });

    function markDirty() {
        kmap.note.dirty = true;
        saveBtn.disabled = false;
    }

    function select(which) {
        tab = which;
        tabNote.classList.toggle("on", which === "note");
        tabAtt.classList.toggle("on", which === "attachments");
        notePane.classList.toggle("show", which === "note");
        attPane.classList.toggle("show", which === "attachments");
        framePane.classList.toggle("show", which === "frame");
        if (which === "attachments") {
            loadAttachments();
        }
    }

    function toggle(state) {
        open = state === undefined ? !open : state;
        try {
            storage && storage.setItem(kOpenKey, open ? "1" : "0");
        } catch {
            // Only the remembered state is lost.
        }
        kmap.root.classList.toggle("kmap-side-open", open);
        kmap.chrome.syncSettings();
    }

    function show() {
        editing = false;
        sourceView = false;
        const note = kmap.note;
        title.textContent = kmap.rootId >= 0 ? kmap.names.get(kmap.rootId) || "" : "";
        const has = note.record >= 0 && note.html !== undefined;
        notePane.classList.toggle("has-note", has);
        notePane.classList.toggle("editing", false);
        notePane.classList.toggle("source", false);
        createBtn.style.display = kmap.editable && kmap.rootId >= 0 ? "" : "none";
        if (has) {
            showHtml(view, note.html);
        } else {
            clear(view);
        }
        if (tab === "frame") {
            select("note");
        }
    }

    function startEdit(html) {
        if (!kmap.editable || kmap.rootId < 0) {
            return;
        }
        editing = true;
        editor.innerHTML = sanitizeNote(html);
        notePane.classList.add("editing", "has-note");
        saveBtn.disabled = !kmap.note.dirty;
        kmap.setEditorOpen(true);
        editor.focus();
    }

    function toggleSource() {
        sourceView = !sourceView;
        if (sourceView) {
            source.value = editor.innerHTML;
        } else {
            editor.innerHTML = sanitizeNote(source.value);
        }
        notePane.classList.toggle("source", sourceView);
    }

    function currentHtml() {
        return sourceView ? source.value : editor.innerHTML;
    }

    async function save() {
        const html = currentHtml();
        const rootId = kmap.rootId;
        const ans = await kmap.bridge.request(
            rq.updateTextNoteRequest(rootId, { record: kmap.note.record, html, text: htmlToText(html), name: kmap.names.get(rootId) || "", description: "" }, t.undoNote, rootId),
        );
        const record = ans && Number.isInteger(ans.a) ? ans.a : kmap.note.record;
        kmap.note = { record, html, dirty: false, item: rootId };
        kmap.setEditorOpen(false);
        show();
        kmap.reload();
        kmap.afterLoad(() => kmap.bridge.request(rq.itemModifiedNotice(rootId)));
    }

    async function removeNote() {
        if (kmap.note.record < 0) {
            stopEdit();
            return;
        }
        if (!(await confirmDialog(kmap, t.noteDelete, t.noteDeleteAsk))) {
            return;
        }
        const rootId = kmap.rootId;
        await kmap.bridge.request(rq.updateTextNoteRequest(rootId, { record: -2 }, t.undoNote, rootId));
        kmap.note = { record: -1, html: "", dirty: false, item: rootId };
        kmap.setEditorOpen(false);
        show();
        kmap.reload();
        kmap.afterLoad(() => kmap.bridge.request(rq.itemModifiedNotice(rootId)));
    }

    function stopEdit() {
        kmap.note.dirty = false;
        kmap.setEditorOpen(false);
        show();
    }

    async function offerSave() {
        if (!kmap.note.dirty) {
            return;
        }
        if (await confirmDialog(kmap, t.note, t.noteAskSave)) {
            const html = currentHtml();
            const rootId = kmap.note.item;
            await kmap.bridge.request(rq.updateTextNoteRequest(rootId, { record: kmap.note.record, html, text: htmlToText(html), name: kmap.names.get(rootId) || "", description: "" }, t.undoNote, rootId));
        }
        kmap.note.dirty = false;
        kmap.setEditorOpen(false);
    }

    async function loadAttachments() {
        clear(attList);
        clear(attView);
        if (kmap.rootId < 0) {
            return;
        }
        const ans = await kmap.bridge.request(rq.attachmentsRequest(kmap.rootId, false));
        const list = ans && Array.isArray(ans.a) ? ans.a : [];
        if (!list.length) {
            attList.append(el("div", { class: "kmap-muted", text: t.noAttachments }));
            return;
        }
        for (const a of list) {
            const thumb = a.p ? el("img", { src: base64ToDataUrl(a.p), alt: "" }) : el("span", { class: "kmap-att-type", text: (a.t || "?").toUpperCase() });
            const row = el(
                "button",
                { type: "button", class: "kmap-att", title: a.d || a.n || "" },
                el("span", { class: "kmap-att-thumb" }, thumb),
                el("span", { class: "kmap-att-text" }, el("b", { text: a.n || "" }), el("small", { text: a.d || "" })),
            );
            row.addEventListener("click", () => previewAttachment(a, row));
            row.addEventListener("dblclick", () => openAttachment(a));
            attList.append(row);
        }
        previewAttachment(list[0], attList.firstChild);
    }

    async function previewAttachment(a, row) {
        for (const r of attList.children) {
            r.classList.toggle("on", r === row);
        }
        clear(attView);
        const ans = await kmap.bridge.request(rq.repositoryRequest(a.r, true));
        if (!ans || ans.r !== 0 || !ans.f) {
            return;
        }
        const url = fileUrl(ans.f);
        if (a.f === "f") {
            attView.append(el("img", { class: "kmap-att-picture", src: url, alt: a.n || "" }));
        } else if (frameable(url)) {
            attView.append(el("iframe", { class: "kmap-frame", src: url, sandbox: "", referrerpolicy: "no-referrer" }));
        }
    }

    async function openAttachment(a) {
        const ans = await kmap.bridge.request(rq.repositoryRequest(a.r, false));
        if (!ans || ans.r !== 0 || !ans.f) {
            return;
        }
        if (kmap.bridge.kind === TransportKind.Web) {
            kmap.win.open(fileUrl(ans.f), "_blank", "noopener");
        } else {
            kmap.bridge.request(rq.shellExecuteRequest(ans.f));
        }
    }

    // A direct link that opens inside the page.
    function showFrame(url) {
        const target = fileUrl(url);
        if (!frameable(target)) {
            return;
        }
        clear(framePane);
        framePane.append(
            el("div", { class: "kmap-frame-head" }, el("span", { class: "kmap-frame-url", text: url }), iconButton("close", t.close, () => select("note"))),
            el("iframe", { class: "kmap-frame", src: target, sandbox: "allow-scripts allow-popups allow-forms allow-downloads", referrerpolicy: "no-referrer" }),
        );
        if (!open) {
            toggle(true);
        }
        select("frame");
    }

    select("note");
    kmap.root.classList.toggle("kmap-side-open", open);
    return {
        show,
        toggle,
        offerSave,
        showFrame,
        isOpen: () => open,
        showAttachments: (on) => select(on ? "attachments" : tab === "attachments" ? "attachments" : "note"),
        element: panel,
    };
}
