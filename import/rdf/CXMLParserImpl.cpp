#include "import/rdf/CXMLParserImpl.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "store/CKnowledgeDB.h"

#include <QStringList>

#include <span>

using namespace Qt::StringLiterals;

namespace {

constexpr int kUnorderedSequence = 999999999;

QString PathTextOf(const CXMLStackItem& record, std::span<const std::string_view> path)
{
    if (path.empty()) {
        return QString::fromUtf8(record.text.data(), static_cast<qsizetype>(record.text.size()));
    }
    QStringList parts;
    for (const std::unique_ptr<CXMLStackItem>& child : record.children) {
        if (child->local == path.front()) {
            QString part = PathTextOf(*child, path.subspan(1)).trimmed();
            if (!part.isEmpty()) {
                parts << std::move(part);
            }
        }
    }
    return parts.join(u"; "_s);
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CXMLParserImpl::CXMLParserImpl(CKnowledgeDB& db, IProgress* progress)
    : CMarkupImport<CRecordingHandler<CXMLStackItem>>(db, progress)
    , m_none(Intern({}))
{
}

bool CXMLParserImpl::ImportIpc(const QString& path, int& firstItemId, int& secondId)
{
    return ImportFile(path, firstItemId, secondId);
}

bool CXMLParserImpl::ImportIpcData(QByteArrayView data, int& firstItemId, int& secondId)
{
    return ImportData(data, firstItemId, secondId);
}

QString CXMLParserImpl::PathText(const CXMLStackItem& record, std::initializer_list<std::string_view> path)
{
    return PathTextOf(record, std::span<const std::string_view>(path.begin(), path.size()));
}

void CXMLParserImpl::Process(CXMLStackItem& record)
{
    const bool root = record.local == "staticIpc";
    if (!root && record.local != "ipcEntry") {
        return;
    }
    const QString name = root ? LoadString(IDS_IPC_ROOT_NAME)
                              : PathText(record, {"textBody", "title", "titlePart", "text"}).trimmed();
    record.itemId = m_db.InsertItem(-1, name, Description(record), {}, {}, {});
    if (record.itemId == -1) {
        WriteFailed();
        return;
    }
    if (m_firstItemId == -1) {
        m_firstItemId = record.itemId;
    }
    if (!RelateChildren(record)) {
        return;
    }
    // The parent needs only the item of an entry; its texts and sub-entries are done with, so a
    // large classification never stays in memory as a whole.
    record.children.clear();
    record.children.shrink_to_fit();
    record.attributes.clear();
    record.attributes.shrink_to_fit();
    record.text.clear();
    record.text.shrink_to_fit();
}

// The texts come from the file and are escaped: markup in a file never becomes markup here.
QString CXMLParserImpl::Description(const CXMLStackItem& record) const
{
    QString description =
        u"<html>"_s +
        LoadString(IDS_IPC_SYMBOL).arg(FromUtf8(LookupValue(record, m_none, "symbol")).toHtmlEscaped());
    const QString reference = PathText(record, {"textBody", "title", "titlePart", "entryReference"});
    if (!reference.isEmpty()) {
        description += u"<br>"_s + reference.toHtmlEscaped();
    }
    return description + u"</html>"_s;
}

// Each child entry is a record of its own, so no pair of items can come twice here and no set of
// relation keys is needed.
bool CXMLParserImpl::RelateChildren(const CXMLStackItem& record)
{
    int sequence = 0;
    for (const std::unique_ptr<CXMLStackItem>& child : record.children) {
        if (child->itemId == -1) {
            continue;
        }
        if (m_db.InsertRelation(record.itemId, sequence, child->itemId, kUnorderedSequence, -1, kEveryLevel,
                                {}, {}, {}, {}, {}, u"null"_s) == -1) {
            WriteFailed();
            return false;
        }
        ++sequence;
    }
    return true;
}
