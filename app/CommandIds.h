/*
 * Gives each command of the menus, toolbars and accelerators, and each docking pane, a fixed
 * integer id. The values carry no behaviour of their own: menu building, command handling and
 * caption lookup all meet on the same number. Two commands sharing an id would also share a
 * caption and a handler, so each value must stay unique within its namespace.
 */
#pragma once

// Command ids of menus, toolbars and accelerators; each caption is the string of the same number.
namespace cmd {
inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileSave = 57603;
inline constexpr int kFileSaveAs = 57604;
inline constexpr int kPageSetup = 57605;
inline constexpr int kPrintSetup = 57606;
inline constexpr int kPrintDiagram = 57607;
inline constexpr int kPreviewDiagram = 57609;
// A single id for the recent-file command.
inline constexpr int kRecentFile = 57616;
inline constexpr int kCopy = 57634;
inline constexpr int kCut = 57635;
inline constexpr int kPaste = 57637;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kHelp = 57670;
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;
// The three preview ids and the three print ids follow the same order as the pane ids below:
// items, relations, archive. A pane's preview and print commands therefore sit at the same offset
// from the first id of their group.
inline constexpr int kPreviewItems = 5128;
inline constexpr int kPreviewRelations = 5129;
inline constexpr int kPreviewArchive = 5130;
inline constexpr int kPrintItems = 5131;
inline constexpr int kPrintRelations = 5132;
inline constexpr int kPrintArchive = 5133;
inline constexpr int kNewItem = 32771;
inline constexpr int kNewConnectedItem = 32772;
inline constexpr int kNewRelation = 32773;
inline constexpr int kArchiveFiles = 32774;
inline constexpr int kArchiveWebPage = 32775;
inline constexpr int kDeleteItem = 32776;
inline constexpr int kDeleteRelation = 32777;
inline constexpr int kDeleteRecord = 32778;
inline constexpr int kReverseRelation = 32779;
inline constexpr int kMonitorClipboard = 32782;
inline constexpr int kRefresh = 32783;
inline constexpr int kSitemap = 32784;
// Undo and redo are adjacent ids.
inline constexpr int kUndo = 32789;
inline constexpr int kRedo = 32790;
inline constexpr int kCrossLinks = 32791;
inline constexpr int kImportRdf = 32792;
inline constexpr int kImportWiki = 32793;
inline constexpr int kImportCsv = 32794;
inline constexpr int kImportOwl = 32795;
inline constexpr int kImportXml = 32796;
inline constexpr int kImportXmi = 32797;
inline constexpr int kImportXsd = 32798;
inline constexpr int kExportWeb = 32808;
inline constexpr int kExportCsv = 32810;
inline constexpr int kExportImage = 32811;
inline constexpr int kSaveView = 32821;
inline constexpr int kCopyDiagram = 32822;
inline constexpr int kImportGedcom = 32824;
inline constexpr int kPublish = 32826;
// Presentation mode has one command to enter it and a separate one to leave it, not a single
// toggle.
inline constexpr int kPresentationOn = 32827;
inline constexpr int kPresentationOff = 32828;
inline constexpr int kCustomize = 35001;
} // namespace cmd

// Docking pane ids; the captions are the strings of the same number.
namespace pane {
// The items, relations and archive panes keep the order used by the preview and print command ids
// above; the properties pane has no print or preview command.
inline constexpr int kItems = 4000;
inline constexpr int kRelations = 4001;
inline constexpr int kArchive = 4002;
inline constexpr int kProperties = 4003;
} // namespace pane
