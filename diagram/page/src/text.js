// Text helpers without the DOM.
import { decodeEntities } from "./graph.js";

const kBlockEnd = /<\/(p|div|li|h[1-6]|tr|blockquote|pre|ul|ol|table|section|article)\s*>/gi;

// The plain text of a note: block ends and <br> become line breaks, tags go, entities are
// decoded, runs of blank lines shrink to one.
export function htmlToText(html) {
    if (!html) {
        return "";
    }
    let t = String(html)
        .replace(/<(script|style)\b[\s\S]*?<\/\1\s*>/gi, "")
        .replace(/<br\s*\/?>/gi, "\n")
        .replace(kBlockEnd, "\n")
        .replace(/<li\b[^>]*>/gi, "• ")
        .replace(/<[^>]*>/g, "");
    t = decodeEntities(t).replace(/[ \t]+\n/g, "\n");
    while (t.includes("\n\n\n")) {
        t = t.replace(/\n\n\n/g, "\n\n");
    }
    return t.trim();
}

export function escapeHtml(text) {
    return String(text ?? "")
        .replace(/&/g, "&amp;")
        .replace(/</g, "&lt;")
        .replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;")
        .replace(/'/g, "&#39;");
}

export function utf8ToBase64(text) {
    const bytes = new TextEncoder().encode(text);
    return bytesToBase64(bytes);
}

export function bytesToBase64(bytes) {
    let bin = "";
    const chunk = 0x8000;
    for (let k = 0; k < bytes.length; k += chunk) {
        bin += String.fromCharCode.apply(null, bytes.subarray(k, k + chunk));
    }
    return btoa(bin);
}

// Pictures of the host arrive in the MIME layout (lines of 76 characters).
export function base64ToDataUrl(base64, mime = "image/png") {
    return "data:" + mime + ";base64," + String(base64 || "").replace(/[^A-Za-z0-9+/=]/g, "");
}

// Splits "data:<mime>;base64,<data>" into its parts; null for other texts.
export function splitDataUrl(url) {
    const m = /^data:([^;,]+)(;base64)?,(.*)$/s.exec(url || "");
    if (!m || !m[2]) {
        return null;
    }
    const mime = m[1].toLowerCase();
    const sub = mime.split("/")[1] || "";
    return { mime, type: sub === "jpeg" ? "jpg" : sub.replace(/^svg\+xml$/, "svg"), data: m[3] };
}
