/*
 * Holds, as string constants, every name the host exchanges with the page: action names, request
 * keys, and the member names of each kind of answer, one namespace per answer family. Each is an
 * inline constexpr pointer to a literal, so all translation units share one definition, and it is
 * the text, not the pointer, that must be compared. A member name only has to be unique inside its
 * own JSON object, so one- and two-letter names such as "i", "r" or "ti" recur with different
 * meanings in different objects.
 */
#pragma once

// Names of the diagram protocol between the page and the host: the actions, the request keys the
// host reads and the members of its answers. The page keeps the same names in one module of its
// own; a name changes in both or in neither.
namespace diagram {

namespace action {
// Action names are single lowercase words with no separators, such as "getitemsincategory"; the
// page sends one of these texts to choose what the host does.
inline constexpr const char* kTooltip = "tooltip";
inline constexpr const char* kRelTip = "reltip";
inline constexpr const char* kMap = "map";
inline constexpr const char* kGetAllData = "getalldata";
inline constexpr const char* kImportData = "importdata";
inline constexpr const char* kImportImage = "importimage";
inline constexpr const char* kSearch = "search";
inline constexpr const char* kSearchTemplate = "searchtemplate";
inline constexpr const char* kGetItemsInCategory = "getitemsincategory";
inline constexpr const char* kAttachments = "attachments";
inline constexpr const char* kRepository = "repository";
inline constexpr const char* kOnItemSelected = "onitemselected";
inline constexpr const char* kOnRelationSelected = "onrelationselected";
inline constexpr const char* kOnItemModified = "onitemmodified";
inline constexpr const char* kOnRelationModified = "onrelationmodified";
inline constexpr const char* kOnSettingsChanged = "onsettingschanged";
inline constexpr const char* kDiagramReady = "diagramready";
inline constexpr const char* kShellExecute = "shellexecute";
inline constexpr const char* kGetItem = "getitem";
inline constexpr const char* kGetRelation = "getrelation";
inline constexpr const char* kUpdateItem = "updateitem";
inline constexpr const char* kUpdateItemTemplate = "updateitemtemplate";
inline constexpr const char* kDeleteItemTemplate = "deleteitemtemplate";
inline constexpr const char* kUpdateRelation = "updaterelation";
inline constexpr const char* kUpdateRelationTemplate = "updaterelationtemplate";
inline constexpr const char* kDeleteRelationTemplate = "deleterelationtemplate";
inline constexpr const char* kSetEditMode = "seteditmode";
inline constexpr const char* kNewItem = "newitem";
inline constexpr const char* kDeleteItem = "deleteitem";
inline constexpr const char* kNewRelation = "newrelation";
inline constexpr const char* kDeleteRelation = "deleterelation";
inline constexpr const char* kSetDiagramProperty = "setdiagramproperty";
inline constexpr const char* kGetDatabaseId = "getdatabaseid";
inline constexpr const char* kUndoRedo = "undoredo";
inline constexpr const char* kSaveFile = "savefile";
} // namespace action

// Keys of the requests.
namespace key {
// kAction is the key under which a request names one of the actions above.
inline constexpr const char* kAction = "action";
inline constexpr const char* kId = "id";
inline constexpr const char* kIdFrom = "idfrom";
inline constexpr const char* kIdTo = "idto";
inline constexpr const char* kNameTo = "nameto";
inline constexpr const char* kSearch = "search";
// Non-zero: the search also looks in the archived texts.
inline constexpr const char* kSearchArchive = "archive";
inline constexpr const char* kMaxItems = "maxitems";
inline constexpr const char* kMaxLevel = "maxlevel";
// One key per child level, in level order: index 0 is "maxchildslevel1" and index 3 is
// "maxchildslevel4". It has the same four slots as map::kDisplayChildren, where index i is "c"
// followed by i+1.
inline constexpr const char* kMaxChildsLevel[4] = {"maxchildslevel1", "maxchildslevel2", "maxchildslevel3",
                                                   "maxchildslevel4"};
// kCrossLinks and kWithCrossLinks are two separate keys, and DiagramSettings.cpp stores its own
// switch under "showcrosslinks"; these are three distinct texts, so changing one of them leaves
// the others as they are.
inline constexpr const char* kCrossLinks = "crosslinks";
inline constexpr const char* kHierarchical = "hierarchical";
inline constexpr const char* kBookmarks = "bookmarks";
inline constexpr const char* kImageCache = "imagecache";
inline constexpr const char* kExcludeItemIds = "excludeitemids";
inline constexpr const char* kExcludeItemTemplateIds = "excludeitemtemplateids";
inline constexpr const char* kExcludeRelationIds = "excluderelationids";
inline constexpr const char* kExcludeRelationTemplateIds = "excluderelationtemplateids";
inline constexpr const char* kTextNoteRecordId = "textnoterecordid";
inline constexpr const char* kUpdateTextNote = "updatetextnote";
inline constexpr const char* kTextNoteHtml = "textnotehtml";
inline constexpr const char* kTextNoteText = "textnotetext";
inline constexpr const char* kTextNoteName = "textnotename";
inline constexpr const char* kTextNoteDescription = "textnotedescription";
inline constexpr const char* kJsonFilter = "jsonfilter";
inline constexpr const char* kJsonData = "jsondata";
inline constexpr const char* kJsonImageData = "jsonimagedata";
inline constexpr const char* kMaxSearchResults = "maxsearchresults";
inline constexpr const char* kTemplateType = "templatetype";
inline constexpr const char* kMaxResults = "maxresults";
inline constexpr const char* kIsRelation = "isrelation";
inline constexpr const char* kPreview = "preview";
// One-letter request keys; the same letters recur below as answer member names, which belong to
// answer objects rather than to requests.
inline constexpr const char* kItem = "i";
inline constexpr const char* kRelation = "r";
inline constexpr const char* kFocus = "f";
inline constexpr const char* kSetAsRoot = "setasroot";
inline constexpr const char* kRedraw = "redraw";
// kZoomFact, kStretchFact, kHierarchical, kShowCategories, kShowNoteTag and kShowDescriptionTag
// have the same text as workspace names in DiagramSettings.cpp. The two relation-count keys below
// end in a capital C, so they differ from its "showmorerelationcount" and
// "showhiddenrelationcount".
inline constexpr const char* kZoomFact = "zoomfact";
inline constexpr const char* kStretchFact = "stretchfact";
inline constexpr const char* kWithCrossLinks = "withcrosslinks";
inline constexpr const char* kShowCategories = "showcategories";
inline constexpr const char* kShowNoteTag = "shownotetag";
inline constexpr const char* kShowDescriptionTag = "showdescriptiontag";
inline constexpr const char* kShowMoreRelationCount = "showmorerelationCount";
inline constexpr const char* kShowHiddenRelationCount = "showhiddenrelationCount";
// kDiagramWidth and kDiagramHeight are in camel case, and the page has to send them with the same
// capitals.
inline constexpr const char* kDiagramWidth = "diagramWidth";
inline constexpr const char* kDiagramHeight = "diagramHeight";
inline constexpr const char* kFile = "file";
inline constexpr const char* kItemName = "itemname";
inline constexpr const char* kItemDescription = "itemdescription";
inline constexpr const char* kItemDirectLinkUrl = "itemdirectlinkurl";
inline constexpr const char* kItemTemplateName = "itemtemplatename";
inline constexpr const char* kItemTemplateId = "itemtemplateid";
inline constexpr const char* kItemProperties = "itemproperties";
inline constexpr const char* kItemTemplateProperties = "itemtemplateproperties";
inline constexpr const char* kRelationName = "relationname";
inline constexpr const char* kRelationBackRelName = "relationbackrelname";
inline constexpr const char* kRelationDescription = "relationdescription";
inline constexpr const char* kRelationTemplateName = "relationtemplatename";
inline constexpr const char* kRelationTemplateId = "relationtemplateid";
inline constexpr const char* kRelationProperties = "relationproperties";
inline constexpr const char* kRelationTemplateProperties = "relationtemplateproperties";
inline constexpr const char* kEditMode = "editmode";
inline constexpr const char* kName = "name";
inline constexpr const char* kValue = "value";
inline constexpr const char* kResetDatabaseId = "resetdatabaseid";
inline constexpr const char* kUndo = "undo";
inline constexpr const char* kSteps = "steps";
inline constexpr const char* kUndoProperties = "undoproperties";
inline constexpr const char* kExtension = "extension";
inline constexpr const char* kBase64Data = "base64data";
} // namespace key

// Members of the "map" answer, its nodes and edges, and of the display properties "dp".
// The answer to every request while a long job holds the store.
namespace busy {
// The busy answer carries its status under "n", the same text as list::kStatus and bulk::kStatus.
inline constexpr const char* kBusy = "busy";
inline constexpr const char* kStatus = "n";
} // namespace busy

namespace map {
// Top-level members of the map answer: "i" and "r" hold the node and edge lists, while inside a
// node "i" is kNodeItem and inside an edge "r" is kEdgeRelation. Only the nesting tells them
// apart.
inline constexpr const char* kNodes = "i";
inline constexpr const char* kEdges = "r";
inline constexpr const char* kItemTemplates = "it";
inline constexpr const char* kRelationTemplates = "rt";
inline constexpr const char* kTextNote = "a";
inline constexpr const char* kUndoList = "ui";
inline constexpr const char* kRedoList = "ri";
inline constexpr const char* kDisplayProperties = "p";
inline constexpr const char* kBookmarks = "bm";
inline constexpr const char* kD = "d";
inline constexpr const char* kN = "n";
inline constexpr const char* kL = "l";
inline constexpr const char* kNoteRecord = "r";
inline constexpr const char* kNoteHtml = "h";

// Members of one node; "ti" for its template and "o" for its properties are the same texts that
// template entries use below, and edges also use "o".
inline constexpr const char* kNodeItem = "i";
inline constexpr const char* kNodeName = "n";
inline constexpr const char* kNodeHasDescription = "d";
inline constexpr const char* kNodeTemplate = "ti";
inline constexpr const char* kNodeLevel = "l";
inline constexpr const char* kNodeParent = "p";
inline constexpr const char* kNodeChildren = "c";
inline constexpr const char* kNodeMoreRelations = "mr";
inline constexpr const char* kNodeHiddenRelations = "hr";
inline constexpr const char* kNodeTextNote = "a";
// kNodePreview, kNodePreviewFits and kNodeShowsPreview are named after the preview, previewFits
// and showsPreview results of CMapItemReader::ReadAttachments, and kNodeTextNote is named after
// textNote.
inline constexpr const char* kNodePreview = "k";
inline constexpr const char* kNodePreviewFits = "f";
inline constexpr const char* kNodeShowsPreview = "s";
inline constexpr const char* kNodeUrl = "u";
inline constexpr const char* kNodeProperties = "o";

// Members of one edge. The same letters mean other things in a node: "l" is the label here but the
// level there, and "f" is the from end here but the fit flag there.
inline constexpr const char* kEdgeRelation = "r";
inline constexpr const char* kEdgeTemplate = "tr";
inline constexpr const char* kEdgeFrom = "f";
inline constexpr const char* kEdgeTo = "t";
inline constexpr const char* kEdgeS = "s";
inline constexpr const char* kEdgeLabel = "l";
inline constexpr const char* kEdgeUrl = "u";
inline constexpr const char* kEdgeProperties = "o";
inline constexpr const char* kEdgeWeight = "w";
inline constexpr const char* kEdgeNumber = "n";
inline constexpr const char* kEdgeCount = "c";

// Members of one template entry; the id sits under the node's "ti" for item templates and under
// the edge's "tr" for relation templates.
inline constexpr const char* kItemTemplateId = "ti";
inline constexpr const char* kRelationTemplateId = "tr";
inline constexpr const char* kTemplateName = "tn";
inline constexpr const char* kTemplateProperties = "o";

// Members of the display properties object; kDisplayChildren[i] pairs with
// key::kMaxChildsLevel[i], so "c1" matches "maxchildslevel1".
inline constexpr const char* kDisplayMaxItems = "mi";
inline constexpr const char* kDisplayMaxLevel = "ml";
inline constexpr const char* kDisplayChildren[4] = {"c1", "c2", "c3", "c4"};
// The text "bookmarks" is also key::kBookmarks, while map::kBookmarks in the answer is "bm".
inline constexpr const char* kDisplayPropertyName = "dp";
inline constexpr const char* kBookmarksPropertyName = "bookmarks";
} // namespace map

// Members of the answers of the item and relation actions.
namespace tip {
// The tip and edit answers both report a lookup under "r" but with opposite values, so code
// reading it must know which action answered.
inline constexpr const char* kFound = "r"; // 0 found, -1 not
inline constexpr const char* kItem = "i";
inline constexpr const char* kRelation = "ri";
inline constexpr const char* kName = "n";
inline constexpr const char* kNameFrom = "nf";
inline constexpr const char* kNameTo = "nt";
inline constexpr const char* kLabel = "nr";
inline constexpr const char* kDescription = "t";
inline constexpr const char* kUrl = "u";
inline constexpr const char* kAttachments = "a";
// Members of one entry of kAttachments: its record, image and fit under "r", "i" and "f".
inline constexpr const char* kAttachmentRecord = "r";
inline constexpr const char* kAttachmentImage = "i";
inline constexpr const char* kAttachmentFits = "f";
inline constexpr const char* kAttachmentC = "c";
inline constexpr const char* kNoLabel = ">>";
} // namespace tip

namespace edit {
inline constexpr const char* kFound = "r"; // 1 found, 0 not
inline constexpr const char* kName = "n";
// The back name is "b" as in bulk, and the description is "t" as in tip, whereas bulk calls the
// description "d".
inline constexpr const char* kBackName = "b";
inline constexpr const char* kDescription = "t";
inline constexpr const char* kUrl = "u";
inline constexpr const char* kTemplate = "ti";
inline constexpr const char* kTemplateName = "tn";
inline constexpr const char* kFrom = "fr";
inline constexpr const char* kTo = "to";
inline constexpr const char* kTextNote = "a";
inline constexpr const char* kNewItem = "i";
inline constexpr const char* kNewRelation = "r";
} // namespace edit

// Members of the search, category and attachment answers.
namespace list {
// kItems and kId share "i", and kResult and kRecord share "r"; which one a member is follows from
// the object it sits in.
inline constexpr const char* kStatus = "n";
inline constexpr const char* kHits = "h";
inline constexpr const char* kItems = "i";
inline constexpr const char* kId = "i";
inline constexpr const char* kName = "n";
inline constexpr const char* kResult = "r";
inline constexpr const char* kAttachments = "a";
inline constexpr const char* kRecord = "r";
inline constexpr const char* kDataType = "t";
inline constexpr const char* kDescription = "d";
inline constexpr const char* kPreview = "p";
inline constexpr const char* kShownAs = "f";
inline constexpr const char* kShownFitted = "f";
inline constexpr const char* kShownFramed = "i";
// The archive hits of a search: record, name, snippet and the items it is attached to.
inline constexpr const char* kArchiveHits = "a";
inline constexpr const char* kSnippet = "s";
} // namespace list

// The bulk export and import objects.
namespace bulk {
inline constexpr const char* kStatus = "n";
// Within bulk several texts serve more than one member: "i" for the item list, an item id, the
// first new item and an image's item; "ti" for a template id and the new items of the import
// answer; "f" for the from end and the first chunk; "id" for a filter switch and the image data.
inline constexpr const char* kItems = "i";
inline constexpr const char* kRelations = "r";
inline constexpr const char* kItemTemplates = "it";
inline constexpr const char* kRelationTemplates = "rt";
inline constexpr const char* kItemId = "i";
inline constexpr const char* kItemTemplateId = "ti";
inline constexpr const char* kRelationId = "r";
inline constexpr const char* kRelationTemplateId = "tr";
inline constexpr const char* kTemplateName = "tn";
inline constexpr const char* kTemplateProperties = "tp";
inline constexpr const char* kName = "n";
inline constexpr const char* kBackName = "b";
inline constexpr const char* kDescription = "d";
inline constexpr const char* kUrl = "u";
inline constexpr const char* kNote = "a";
inline constexpr const char* kNoteText = "at";
inline constexpr const char* kNoteName = "an";
inline constexpr const char* kNoteDescription = "ad";
inline constexpr const char* kFrom = "f";
inline constexpr const char* kTo = "t";
inline constexpr const char* kFirstChunk = "f";
inline constexpr const char* kLastChunk = "l";
// "jsonfilter" switches.
inline constexpr const char* kWithItemDescriptions = "id";
inline constexpr const char* kWithItemNotes = "in";
inline constexpr const char* kWithItemUrls = "iu";
inline constexpr const char* kWithRelationNames = "rn";
inline constexpr const char* kWithRelationBackNames = "rb";
inline constexpr const char* kWithRelationDescriptions = "rd";
// The import answer.
inline constexpr const char* kUnused = "u";
inline constexpr const char* kNewItemTemplates = "tit";
inline constexpr const char* kNewRelationTemplates = "trt";
inline constexpr const char* kNewItems = "ti";
inline constexpr const char* kFirstItem = "i";
// "jsonimagedata".
inline constexpr const char* kImageData = "id";
inline constexpr const char* kImageSmallPreview = "sid";
inline constexpr const char* kImageDataType = "dt";
inline constexpr const char* kImageMimeType = "mt";
inline constexpr const char* kImageProperties = "ip";
inline constexpr const char* kImageItem = "i";
} // namespace bulk

// Keys of the attachment properties that the diagram reads.
namespace attachment {
// CMapItemReader::ReadAttachments reads kShowPreview and kImageFits from an attachment record's
// properties with a default of 0, so a record without the key counts as off.
inline constexpr const char* kShowPreview = "sp";
inline constexpr const char* kImageFits = "ift";
inline constexpr const char* kUrl = "url";
} // namespace attachment

} // namespace diagram
