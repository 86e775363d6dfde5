// HTML from the knowledge base (notes, names stored as HTML, captured pages, search hits) is
// cleaned before the page shows it: no script, no event handler, no javascript: address, and
// every frame sandboxed, so nothing stored can reach the host's bridge.
import DOMPurify from "dompurify";
import renderMathInElement from "katex/contrib/auto-render";

let hooked = false;

function installHooks() {
    if (hooked) {
        return;
    }
    hooked = true;
    DOMPurify.addHook("afterSanitizeAttributes", (node) => {
        const tag = node.nodeName;
        if (tag === "IFRAME") {
            // An empty sandbox: no scripts, no same origin, no top navigation, no forms.
            node.setAttribute("sandbox", "");
            node.setAttribute("referrerpolicy", "no-referrer");
            node.removeAttribute("srcdoc");
        } else if (tag === "A" && node.hasAttribute("href")) {
            node.setAttribute("target", "_blank");
            node.setAttribute("rel", "noopener noreferrer");
        }
    });
}

const kNoteConfig = {
    ADD_TAGS: ["iframe"],
    ADD_ATTR: ["target", "sandbox", "frameborder", "allowfullscreen"],
    FORBID_TAGS: ["style", "form", "input", "button", "textarea", "select", "option", "base", "meta", "link", "object", "embed"],
    FORBID_ATTR: ["srcdoc", "formaction"],
    ALLOW_DATA_ATTR: false,
};

// A note or captured page as sanitised HTML text.
export function sanitizeNote(html) {
    installHooks();
    return DOMPurify.sanitize(String(html ?? ""), kNoteConfig);
}

// Search hits: the host marks the match with <span class="searchhit">; nothing else passes.
export function sanitizeHit(html) {
    installHooks();
    return DOMPurify.sanitize(String(html ?? ""), { ALLOWED_TAGS: ["span", "b", "i", "br"], ALLOWED_ATTR: ["class"] });
}

// A name stored as HTML, for places that show HTML (tips, dialogs' titles).
export function sanitizeInline(html) {
    installHooks();
    return DOMPurify.sanitize(String(html ?? ""), {
        ALLOWED_TAGS: ["b", "i", "u", "em", "strong", "br", "span", "sub", "sup", "small"],
        ALLOWED_ATTR: [],
    });
}

// Formulas in texts: $…$, $$…$$, \(…\) and \[…\]. KaTeX output holds no script; trust is off.
export function renderFormulas(element) {
    try {
        renderMathInElement(element, {
            delimiters: [
                { left: "$$", right: "$$", display: true },
                { left: "\\[", right: "\\]", display: true },
                { left: "\\(", right: "\\)", display: false },
                { left: "$", right: "$", display: false },
            ],
            throwOnError: false,
            trust: false,
            ignoredTags: ["script", "noscript", "style", "textarea", "pre", "code", "option"],
        });
    } catch {
        // A formula that cannot be set stays as text.
    }
}

// Sets sanitised HTML into an element and sets its formulas.
export function showHtml(element, html, withFormulas = true) {
    element.innerHTML = sanitizeNote(html);
    if (withFormulas) {
        renderFormulas(element);
    }
}
