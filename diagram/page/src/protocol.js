// The diagram protocol between the page and its host: action names and request/answer keys.
// Every module that talks to the host uses these names, never literals, so a renamed key shows
// up in one place.

export const Action = Object.freeze({
    Tooltip: "tooltip",
    RelTip: "reltip",
    Map: "map",
    GetAllData: "getalldata",
    ImportData: "importdata",
    ImportImage: "importimage",
    Search: "search",
    SearchTemplate: "searchtemplate",
    GetItemsInCategory: "getitemsincategory",
    Attachments: "attachments",
    Repository: "repository",
    OnItemSelected: "onitemselected",
    OnRelationSelected: "onrelationselected",
    OnItemModified: "onitemmodified",
    OnRelationModified: "onrelationmodified",
    OnSettingsChanged: "onsettingschanged",
    DiagramReady: "diagramready",
    ShellExecute: "shellexecute",
    GetItem: "getitem",
    GetRelation: "getrelation",
    UpdateItem: "updateitem",
    UpdateItemTemplate: "updateitemtemplate",
    DeleteItemTemplate: "deleteitemtemplate",
    UpdateRelation: "updaterelation",
    UpdateRelationTemplate: "updaterelationtemplate",
    DeleteRelationTemplate: "deleterelationtemplate",
    SetEditMode: "seteditmode",
    NewItem: "newitem",
    DeleteItem: "deleteitem",
    NewRelation: "newrelation",
    DeleteRelation: "deleterelation",
    SetDiagramProperty: "setdiagramproperty",
    GetDatabaseId: "getdatabaseid",
    UndoRedo: "undoredo",
    SaveFile: "savefile",
});

// Request keys.
export const Req = Object.freeze({
    Action: "action",
    Database: "database",
    UndoText: "undotext",
    UndoProperties: "undoproperties",
    Id: "id",
    IdFrom: "idfrom",
    IdTo: "idto",
    NameTo: "nameto",
    Search: "search",
    MaxItems: "maxitems",
    MaxLevel: "maxlevel",
    MaxChildsLevel: ["maxchildslevel1", "maxchildslevel2", "maxchildslevel3", "maxchildslevel4"],
    CrossLinks: "crosslinks",
    Hierarchical: "hierarchical",
    Bookmarks: "bookmarks",
    ImageCache: "imagecache",
    ExcludeItemIds: "excludeitemids",
    ExcludeItemTemplateIds: "excludeitemtemplateids",
    ExcludeRelationIds: "excluderelationids",
    ExcludeRelationTemplateIds: "excluderelationtemplateids",
    TextNoteRecordId: "textnoterecordid",
    UpdateTextNote: "updatetextnote",
    TextNoteHtml: "textnotehtml",
    TextNoteText: "textnotetext",
    TextNoteName: "textnotename",
    TextNoteDescription: "textnotedescription",
    MaxSearchResults: "maxsearchresults",
    SearchArchive: "archive",
    MaxResults: "maxresults",
    TemplateType: "templatetype",
    IsRelation: "isrelation",
    Preview: "preview",
    File: "file",
    Item: "i",
    Relation: "r",
    From: "f",
    SetAsRoot: "setasroot",
    Redraw: "redraw",
    ZoomFact: "zoomfact",
    StretchFact: "stretchfact",
    WithCrossLinks: "withcrosslinks",
    ShowCategories: "showcategories",
    ShowNoteTag: "shownotetag",
    ShowDescriptionTag: "showdescriptiontag",
    ShowMoreRelationCount: "showmorerelationCount",
    ShowHiddenRelationCount: "showhiddenrelationCount",
    DiagramWidth: "diagramWidth",
    DiagramHeight: "diagramHeight",
    ItemName: "itemname",
    ItemDescription: "itemdescription",
    ItemDirectLinkUrl: "itemdirectlinkurl",
    ItemTemplateName: "itemtemplatename",
    ItemTemplateId: "itemtemplateid",
    ItemProperties: "itemproperties",
    ItemTemplateProperties: "itemtemplateproperties",
    RelationName: "relationname",
    RelationBackRelName: "relationbackrelname",
    RelationDescription: "relationdescription",
    RelationTemplateName: "relationtemplatename",
    RelationTemplateId: "relationtemplateid",
    RelationProperties: "relationproperties",
    RelationTemplateProperties: "relationtemplateproperties",
    EditMode: "editmode",
    Name: "name",
    Value: "value",
    ResetDatabaseId: "resetdatabaseid",
    Undo: "undo",
    Steps: "steps",
    Extension: "extension",
    Base64Data: "base64data",
    JsonFilter: "jsonfilter",
    JsonData: "jsondata",
    JsonImageData: "jsonimagedata",
});

// Keys of the "map" answer, its nodes ("i") and edges ("r").
export const MapKey = Object.freeze({
    Nodes: "i",
    Edges: "r",
    ItemTemplates: "it",
    RelationTemplates: "rt",
    TextNote: "a",
    UndoList: "ui",
    RedoList: "ri",
    DisplayProps: "p",
    Bookmarks: "bm",
    Status: "n",
});

// Names of the diagram properties the page keeps in the knowledge base.
export const DiagramProperty = Object.freeze({ Display: "dp", Bookmarks: "bookmarks" });

// Keys of the display properties object ("dp").
export const DisplayKey = Object.freeze({
    StyleSet: "ss",
    Background: "bc",
    BackgroundPicture: "bp",
    Layout: "dl",
    OldLayout: "drm",
    ThreeD: "3dm",
    Swm: "swm",
    Cgm: "cgm",
    Hrl: "hrl",
    MaxItems: "mi",
    MaxLevel: "ml",
    Childs: ["c1", "c2", "c3", "c4"],
});

// Item and relation property keys that change the drawing.
export const PropKey = Object.freeze({
    ItemColour: "ic",
    TextColour: "tc",
    Shape: "is",
    WidthFactor: "iw",
    Symbols: "sym",
    RelationColour: "rc",
    LineStyle: "ls",
    LineWidth: "lw",
    Arrows: "la",
});

// Host-independent names of the page's browser storage.
export function filterStorageKey(databaseId) {
    return "db_" + databaseId + "_filter";
}

export function historyStorageKey(databaseId) {
    return "db_" + databaseId + "_history";
}

// The host answers 0 in "n" for success; anything else is a failure.
export function isSuccess(answer) {
    return answer !== null && typeof answer === "object" && answer[MapKey.Status] === 0;
}
