// Builders of the requests the page sends. Pure: they take page state and return the request
// object; the bridge adds the database id and sends it.
import { Action, Req } from "./protocol.js";

function flag(value) {
    return value ? 1 : 0;
}

function idList(values) {
    return JSON.stringify(Array.from(values || [], (v) => Number(v)));
}

// Every changing request names its undo step and the root to return to after undo.
export function withUndo(req, undoText, rootId) {
    req[Req.UndoText] = undoText || "";
    req[Req.UndoProperties] = JSON.stringify({ ri: rootId });
    return req;
}

// state: { root, search, limits: {maxItems, maxLevel, childs: [4]}, crossLinks, hierarchical,
//          bookmarksKnown, imageCache (iterable of ids), filter: {items, itemTemplates,
//          relations, relationTemplates}, textNoteRecord, updateTextNote }
export function mapRequest(state) {
    const limits = state.limits;
    const req = {
        [Req.Action]: Action.Map,
        [Req.Id]: state.root,
        [Req.Search]: state.search || "",
        [Req.MaxItems]: limits.maxItems,
        [Req.MaxLevel]: limits.maxLevel,
    };
    Req.MaxChildsLevel.forEach((key, i) => {
        req[key] = limits.childs[i];
    });
    const filter = state.filter || {};
    Object.assign(req, {
        [Req.CrossLinks]: flag(state.crossLinks),
        [Req.Hierarchical]: flag(state.hierarchical),
        [Req.Bookmarks]: flag(!state.bookmarksKnown),
        [Req.ImageCache]: idList(state.imageCache),
        [Req.ExcludeItemIds]: idList(filter.items),
        [Req.ExcludeItemTemplateIds]: idList(filter.itemTemplates),
        [Req.ExcludeRelationIds]: idList(filter.relations),
        [Req.ExcludeRelationTemplateIds]: idList(filter.relationTemplates),
        [Req.TextNoteRecordId]: state.textNoteRecord,
        [Req.UpdateTextNote]: flag(state.updateTextNote),
    });
    return req;
}

// The first "map" for a database only fetches the bookmarks to find the initial view.
export function probeMapRequest(root, search) {
    return mapRequest({
        root,
        search,
        limits: { maxItems: 1, maxLevel: 1, childs: [1, 1, 1, 1] },
        crossLinks: false,
        hierarchical: false,
        bookmarksKnown: false,
        imageCache: [],
        filter: {},
        textNoteRecord: -1,
        updateTextNote: false,
    });
}

// Which text note the "map" should send: the shown one unless the root moves on.
export function textNoteFields(previousRoot, previousSearch, root, search, shownRecord) {
    const changed = previousRoot !== root || (previousSearch || "") !== (search || "");
    return {
        textNoteRecord: changed ? -1 : shownRecord,
        updateTextNote: changed || shownRecord < 0,
    };
}

export function searchRequest(text, max = 50, archive = false) {
    const req = { [Req.Action]: Action.Search, [Req.Search]: text, [Req.MaxSearchResults]: max };
    if (archive) {
        req[Req.SearchArchive] = 1;
    }
    return req;
}

export function searchTemplateRequest(text, isRelation, max = 50) {
    return {
        [Req.Action]: Action.SearchTemplate,
        [Req.Search]: text,
        [Req.MaxSearchResults]: max,
        [Req.TemplateType]: isRelation ? 1 : 0,
    };
}

export function itemsInCategoryRequest(templateId, max = 1000) {
    return { [Req.Action]: Action.GetItemsInCategory, [Req.Id]: templateId, [Req.MaxResults]: max };
}

export function tooltipRequest(itemId) {
    return { [Req.Action]: Action.Tooltip, [Req.Id]: itemId };
}

export function relTipRequest(edge) {
    return { [Req.Action]: Action.RelTip, [Req.Id]: edge.r, [Req.IdFrom]: edge.f, [Req.IdTo]: edge.t };
}

export function getItemRequest(id) {
    return { [Req.Action]: Action.GetItem, [Req.Id]: id };
}

export function getRelationRequest(id) {
    return { [Req.Action]: Action.GetRelation, [Req.Id]: id };
}

export function itemSelectedNotice(itemId, setAsRoot = false, redraw = true) {
    return {
        [Req.Action]: Action.OnItemSelected,
        [Req.Item]: itemId,
        [Req.Relation]: -1,
        [Req.Search]: "",
        [Req.SetAsRoot]: flag(setAsRoot),
        [Req.Redraw]: flag(redraw),
    };
}

export function relationSelectedNotice(edge, redraw = true) {
    return {
        [Req.Action]: Action.OnRelationSelected,
        [Req.Item]: edge.f,
        [Req.Relation]: edge.r,
        [Req.Redraw]: flag(redraw),
    };
}

export function itemModifiedNotice(itemId, fromId = -1, relationId = -1, setAsRoot = false) {
    return {
        [Req.Action]: Action.OnItemModified,
        [Req.Item]: itemId,
        [Req.Search]: "",
        [Req.From]: fromId,
        [Req.Relation]: relationId,
        [Req.SetAsRoot]: flag(setAsRoot),
    };
}

export function relationModifiedNotice(relationId) {
    return { [Req.Action]: Action.OnRelationModified, [Req.Relation]: relationId };
}

// Only the keys that changed are sent; the host leaves the others as they are.
export function settingsChangedNotice(changes) {
    const req = { [Req.Action]: Action.OnSettingsChanged };
    const map = {
        zoom: Req.ZoomFact,
        stretch: Req.StretchFact,
        crossLinks: Req.WithCrossLinks,
        showCategories: Req.ShowCategories,
        showNoteTag: Req.ShowNoteTag,
        showDescriptionTag: Req.ShowDescriptionTag,
        showMoreRelationCount: Req.ShowMoreRelationCount,
        showHiddenRelationCount: Req.ShowHiddenRelationCount,
    };
    for (const [name, key] of Object.entries(map)) {
        if (changes[name] === undefined) {
            continue;
        }
        req[key] = typeof changes[name] === "boolean" ? flag(changes[name]) : changes[name];
    }
    return req;
}

export function diagramReadyNotice(width, height) {
    return {
        [Req.Action]: Action.DiagramReady,
        [Req.DiagramWidth]: Math.round(width),
        [Req.DiagramHeight]: Math.round(height),
    };
}

export function editModeNotice(open) {
    return { [Req.Action]: Action.SetEditMode, [Req.EditMode]: flag(open) };
}

// fields: {name, description, url, templateName, templateId, properties, templateProperties};
// only the fields given are sent, so the host changes only those.
export function updateItemRequest(id, fields, undoText, root) {
    const req = { [Req.Action]: Action.UpdateItem, [Req.Id]: id, [Req.TextNoteRecordId]: -1 };
    const keys = {
        name: Req.ItemName,
        description: Req.ItemDescription,
        url: Req.ItemDirectLinkUrl,
        templateName: Req.ItemTemplateName,
        templateId: Req.ItemTemplateId,
        properties: Req.ItemProperties,
        templateProperties: Req.ItemTemplateProperties,
    };
    for (const [name, key] of Object.entries(keys)) {
        if (fields[name] !== undefined) {
            req[key] = fields[name];
        }
    }
    return withUndo(req, undoText, root);
}

// note: {record (-1 new, -2 delete), html, text, name, description}
export function updateTextNoteRequest(id, note, undoText, root) {
    return withUndo(
        {
            [Req.Action]: Action.UpdateItem,
            [Req.Id]: id,
            [Req.TextNoteRecordId]: note.record,
            [Req.TextNoteHtml]: note.html || "",
            [Req.TextNoteText]: note.text || "",
            [Req.TextNoteName]: note.name || "",
            [Req.TextNoteDescription]: note.description || "",
        },
        undoText,
        root,
    );
}

export function updateRelationRequest(id, fields, undoText, root) {
    const req = { [Req.Action]: Action.UpdateRelation, [Req.Id]: id, [Req.IdFrom]: -1, [Req.IdTo]: -1 };
    const keys = {
        name: Req.RelationName,
        backName: Req.RelationBackRelName,
        description: Req.RelationDescription,
        templateName: Req.RelationTemplateName,
        templateId: Req.RelationTemplateId,
        properties: Req.RelationProperties,
        templateProperties: Req.RelationTemplateProperties,
    };
    for (const [name, key] of Object.entries(keys)) {
        if (fields[name] !== undefined) {
            req[key] = fields[name];
        }
    }
    return withUndo(req, undoText, root);
}

// Moves one end of a relation: end is "from" or "to".
export function moveRelationEndRequest(id, end, itemId, undoText, root) {
    return withUndo(
        {
            [Req.Action]: Action.UpdateRelation,
            [Req.Id]: id,
            [Req.IdFrom]: end === "from" ? itemId : -1,
            [Req.IdTo]: end === "to" ? itemId : -1,
        },
        undoText,
        root,
    );
}

export function newItemRequest(fromId, fields, undoText, root) {
    return withUndo(
        {
            [Req.Action]: Action.NewItem,
            [Req.Id]: fromId,
            [Req.ItemName]: fields.name || "",
            [Req.ItemDescription]: fields.description || "",
            [Req.ItemDirectLinkUrl]: fields.url || "",
            [Req.ItemTemplateName]: fields.templateName || "",
            [Req.ItemTemplateId]: fields.templateId === undefined ? -1 : fields.templateId,
            [Req.ItemProperties]: fields.properties || "",
            [Req.TextNoteRecordId]: -1,
            [Req.TextNoteHtml]: "",
        },
        undoText,
        root,
    );
}

export function newRelationRequest(fromId, toId, nameTo, fields, undoText, root) {
    return withUndo(
        {
            [Req.Action]: Action.NewRelation,
            [Req.IdFrom]: fromId,
            [Req.IdTo]: toId,
            [Req.NameTo]: nameTo || "",
            [Req.RelationName]: (fields && fields.name) || "",
            [Req.RelationBackRelName]: (fields && fields.backName) || "",
            [Req.RelationDescription]: (fields && fields.description) || "",
        },
        undoText,
        root,
    );
}

export function deleteRequest(isRelation, id, undoText, root) {
    return withUndo({ [Req.Action]: isRelation ? Action.DeleteRelation : Action.DeleteItem, [Req.Id]: id }, undoText, root);
}

export function templateRenameRequest(isRelation, id, name, undoText, root) {
    return withUndo(
        isRelation
            ? { [Req.Action]: Action.UpdateRelationTemplate, [Req.Id]: id, relationtemplatename: name }
            : { [Req.Action]: Action.UpdateItemTemplate, [Req.Id]: id, itemtemplatename: name },
        undoText,
        root,
    );
}

export function templateDeleteRequest(isRelation, id, undoText, root) {
    return withUndo(
        { [Req.Action]: isRelation ? Action.DeleteRelationTemplate : Action.DeleteItemTemplate, [Req.Id]: id },
        undoText,
        root,
    );
}

// position: 0-based index in the undo or redo list.
export function undoRedoRequest(undo, position, root) {
    return withUndo({ [Req.Action]: Action.UndoRedo, [Req.Undo]: flag(undo), [Req.Steps]: position + 1 }, "", root);
}

export function diagramPropertyRequest(name, value, undoText, root) {
    return withUndo(
        {
            [Req.Action]: Action.SetDiagramProperty,
            [Req.Name]: name,
            [Req.Value]: typeof value === "string" ? value : JSON.stringify(value),
        },
        undoText,
        root,
    );
}

export function attachmentsRequest(id, isRelation) {
    return { [Req.Action]: Action.Attachments, [Req.Id]: id, [Req.IsRelation]: flag(isRelation) };
}

export function repositoryRequest(recordId, preview) {
    return { [Req.Action]: Action.Repository, [Req.Id]: recordId, [Req.Preview]: flag(preview) };
}

export function shellExecuteRequest(file) {
    return { [Req.Action]: Action.ShellExecute, [Req.File]: file };
}

export function getAllDataRequest(filter) {
    return { [Req.Action]: Action.GetAllData, [Req.JsonFilter]: JSON.stringify(filter) };
}

export function importDataRequest(chunk, undoText, root) {
    return withUndo({ [Req.Action]: Action.ImportData, [Req.JsonData]: JSON.stringify(chunk) }, undoText, root);
}

export function importImageRequest(image, undoText, root) {
    return withUndo({ [Req.Action]: Action.ImportImage, [Req.JsonImageData]: JSON.stringify(image) }, undoText, root);
}

export function saveFileRequest(extension, base64) {
    return { [Req.Action]: Action.SaveFile, [Req.Extension]: extension, [Req.Base64Data]: base64 };
}

export function databaseIdRequest(reset = false) {
    return { [Req.Action]: Action.GetDatabaseId, [Req.ResetDatabaseId]: flag(reset) };
}
