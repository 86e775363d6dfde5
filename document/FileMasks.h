#pragma once

// Bits of the masks a caller passes to CTrvDoc::ImportFile and ExportFile to say which readers
// and writers it allows. Opening a file through the application passes kImportAll.
inline constexpr int kImportAll = -1;
inline constexpr int kImportFromDialog = 0x002; // set by the import dialogs; not examined
inline constexpr int kImportWikiDump = 0x004;   // ".xml"
inline constexpr int kImportCsv = 0x008;        // ".csv"
inline constexpr int kImportRdf = 0x010;        // ".rdf"
inline constexpr int kImportOwl = 0x020;        // ".owl"
inline constexpr int kImportXml = 0x040;        // ".xml"
inline constexpr int kImportXmi = 0x080;        // ".xmi"
inline constexpr int kImportXsd = 0x100;        // ".xsd"
inline constexpr int kImportGedcom = 0x200;     // ".ged"

inline constexpr int kExportFromDialog = 0x002;    // set by the export dialog; not examined
inline constexpr int kExportCsv = 0x004;           // ".csv", ".txt"
inline constexpr int kExportPicture = 0x008;       // ".jpg", ".png", ".tif", ".bmp"
inline constexpr int kExportKnowledgeBase = 0x010; // ".kdb", a copy for publishing
inline constexpr int kExportWithoutData = 0x020;   // with kExportKnowledgeBase: drop archived data
