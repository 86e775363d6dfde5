// Tips on nodes and edges, filled from "tooltip" and "reltip".
import * as rq from "../requests.js";
import { showHtml } from "../sanitize.js";
import { plainName } from "../graph.js";
import { base64ToDataUrl } from "../text.js";
import { linkIcon, stripInPageSuffix } from "../shapes.js";
import { el, clear } from "./dom.js";

export function createTips(kmap) {
    const tip = el("div", { class: "kmap-tip", role: "tooltip" });
    kmap.root.append(tip);
    let token = 0;

    function place(at) {
        const host = kmap.root.getBoundingClientRect();
        tip.classList.add("show");
        const w = tip.offsetWidth;
        const h = tip.offsetHeight;
        let x = at.x - host.left + 16;
        let y = at.y - host.top + 18;
        if (x + w > host.width - 8) {
            x = at.x - host.left - w - 16;
        }
        if (y + h > host.height - 8) {
            y = Math.max(8, at.y - host.top - h - 12);
        }
        tip.style.left = Math.max(8, x) + "px";
        tip.style.top = y + "px";
    }

    function fill(title, subtitle, description, url, attachments) {
        clear(tip);
        if (subtitle) {
            tip.append(el("div", { class: "kmap-tip-sub", text: subtitle }));
        }
        tip.append(el("div", { class: "kmap-tip-title", text: title }));
        if (description) {
            const d = el("div", { class: "kmap-tip-text kmap-html" });
            showHtml(d, description.replace(/\n/g, "<br>"));
            tip.append(d);
        }
        if (url) {
            const ic = linkIcon(url);
            tip.append(el("div", { class: "kmap-tip-link", style: { color: `rgb(${ic.rgb.join(",")})` }, text: stripInPageSuffix(url) }));
        }
        const pics = (attachments || []).filter((a) => a && a.i);
        if (pics.length) {
            tip.append(el("div", { class: "kmap-tip-pics" }, pics.slice(0, 4).map((a) => el("img", { src: base64ToDataUrl(a.i), alt: "", class: a.f ? "fit" : "" }))));
        }
    }

    async function showItem(id, at) {
        const mine = ++token;
        const ans = await kmap.bridge.request(rq.tooltipRequest(id));
        if (mine !== token || !ans || ans.r !== 0) {
            return;
        }
        const node = kmap.nodeById(id);
        const template = node && node.node.ti >= 0 ? kmap.itemTemplates.get(node.node.ti) : null;
        fill(plainName(ans.n), template ? template.name : "", ans.t, ans.u, ans.a);
        place(at);
    }

    async function showRelation(edge, at) {
        const mine = ++token;
        const ans = await kmap.bridge.request(rq.relTipRequest(edge));
        if (mine !== token || !ans || ans.r !== 0) {
            return;
        }
        fill(ans.nr || kmap.t.edgeLabelEmpty, plainName(ans.nf) + "  →  " + plainName(ans.nt), ans.t, ans.u, ans.a);
        place(at);
    }

    function hide() {
        token++;
        tip.classList.remove("show");
    }

    return { showItem, showRelation, hide };
}
