/*
 * Logs each request of the diagram dispatcher as one line on the given stream. Notice members and
 * settings changes are written as compact one-line JSON.
 */
#include "cli/CCliDiagramHost.h"

#include "diagram/DiagramProtocol.h"

#include <json/writer.h>

using namespace Qt::StringLiterals;

namespace {

// No indentation keeps the JSON on one log line, and emitUTF8 writes non-ASCII text as it is
// rather than as escapes.
QString Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return QString::fromStdString(Json::writeString(builder, value));
}

// Both overloads add the key only when the optional holds a value, so unset members are left out.
void Put(Json::Value& object, const char* key, const std::optional<bool>& value)
{
    if (value) {
        object[key] = *value;
    }
}

void Put(Json::Value& object, const char* key, const std::optional<double>& value)
{
    if (value) {
        object[key] = *value;
    }
}

} // namespace

void CCliDiagramHost::PostNotice(DiagramNotice notice, Json::Value members)
{
    // The notice is written as its integer value.
    m_log << "host: notice " << static_cast<int>(notice) << ' ' << Compact(members) << Qt::endl;
}

void CCliDiagramHost::ChangeSettings(const DiagramSettingsChange& change)
{
    // Starting as an object makes a change with no fields log as {} rather than null.
    Json::Value settings(Json::objectValue);
    Put(settings, diagram::key::kZoomFact, change.zoomFactor);
    Put(settings, diagram::key::kStretchFact, change.stretchFactor);
    Put(settings, diagram::key::kWithCrossLinks, change.withCrossLinks);
    Put(settings, diagram::key::kShowCategories, change.showCategories);
    Put(settings, diagram::key::kShowNoteTag, change.showNoteTag);
    Put(settings, diagram::key::kShowDescriptionTag, change.showDescriptionTag);
    Put(settings, diagram::key::kShowMoreRelationCount, change.showMoreRelationCount);
    Put(settings, diagram::key::kShowHiddenRelationCount, change.showHiddenRelationCount);
    m_log << "host: settings " << Compact(settings) << Qt::endl;
}

void CCliDiagramHost::SetEditMode(bool editing)
{
    m_log << "host: editmode " << (editing ? 1 : 0) << Qt::endl;
}

void CCliDiagramHost::DiagramReady(int width, int height)
{
    m_log << "host: ready " << width << ' ' << height << Qt::endl;
}

void CCliDiagramHost::OpenExternally(const QString& fileOrUrl)
{
    m_log << "host: open " << fileOrUrl << Qt::endl;
}

bool CCliDiagramHost::ConfirmOpenExternally(const QString& shown)
{
    m_log << "host: ask open " << shown << Qt::endl;
    // Always answers no.
    return false;
}

QString CCliDiagramHost::AskSaveFileName(const SaveFileDialogRequest& dialog)
{
    m_log << "host: savefile " << dialog.defaultExtension << Qt::endl;
    // Only the default extension is logged, and an empty name is returned.
    return {};
}

void CCliDiagramHost::RefreshViews(unsigned views, int selectedRecord)
{
    // The view bit set is printed as an unsigned number next to the selected record.
    m_log << "host: refresh " << views << ' ' << selectedRecord << Qt::endl;
}
