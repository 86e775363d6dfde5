/*
 * Turns what is dropped onto a target item into knowledge-base changes: local file paths are taken
 * from MIME data, an "?id=" link becomes a relation from the linked item to the target, and list
 * rows become record attachments or relations from the target. Each drop that writes runs inside
 * one CUndoBracket, so a refused insert discards every row of that drop. The DropOutcome carries
 * the new keys only when the step committed.
 */
#include "document/DiagramDrops.h"

#include "common/StringIds.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"

#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr int kNewAttachmentSequence = 0;

int InsertPlainRelation(CTrvDoc& doc, int from, int to)
{
    // Each end is numbered by NextSequenceFrom of its own item, read before the insert; a refused
    // Change gives -1.
    return doc.Change(&CKnowledgeDB::InsertRelation, from, doc.Read(&CKnowledgeDB::NextSequenceFrom, from),
                      to, doc.Read(&CKnowledgeDB::NextSequenceFrom, to), -1, kEveryLevel, QString(),
                      QString(), QString(), QString(), QString(), QString());
}

} // namespace

QStringList LocalFilesOf(const QMimeData* data)
{
    QStringList paths;
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            // URLs that are not local files are skipped; null data gives an empty list.
            if (url.isLocalFile()) {
                paths.append(url.toLocalFile());
            }
        }
    }
    return paths;
}

int LinkedItemId(const QString& linkText)
{
    const qsizetype at = linkText.indexOf(u"?id="_s);
    if (at < 0) {
        return -1;
    }
    qsizetype end = at + 4;
    // At most ten digits follow "?id=" (end - at stops at 14): "x?id=42&y" gives 42. No digits, or
    // a number beyond int range, fails toInt and gives -1.
    while (end < linkText.size() && linkText.at(end).isDigit() && end - at < 14) {
        ++end;
    }
    bool ok = false;
    const int id = linkText.mid(at + 4, end - at - 4).toInt(&ok);
    return ok ? id : -1;
}

DropOutcome DropLink(CTrvDoc& doc, const QString& linkText, int targetItem)
{
    DropOutcome outcome;
    const int linked = LinkedItemId(linkText);
    if (linked < 0 || linked == targetItem || targetItem < 0) {
        return outcome;
    }
    CUndoBracket step(doc, IDS_UNDO_RELATION_NEW);
    if (!step.CanWrite()) {
        return outcome;
    }
    const int relation = InsertPlainRelation(doc, linked, targetItem);
    if (relation < 0 || !step.Commit()) {
        return outcome;
    }
    outcome.changed = true;
    outcome.relation = relation;
    outcome.linkedItem = linked;
    return outcome;
}

DropOutcome DropListRecords(CTrvDoc& doc, const QList<ListRecord>& records, int targetItem)
{
    DropOutcome outcome;
    if (targetItem < 0 || records.isEmpty()) {
        return outcome;
    }
    // The step's name is known only at its end: the bracket is named after the last row.
    int description = IDS_UNDO_RELATION_NEW;
    // For example, rows [Record, item] name the step a new relation, [item, Record] a new
    // attachment; rows equal to the target leave the name as it is.
    for (const ListRecord& record : records) {
        if (record.kind == ListRecordKind::Record) {
            description = IDS_UNDO_ATTACHMENT_NEW;
        } else if (record.id != targetItem) {
            description = IDS_UNDO_RELATION_NEW;
        }
    }
    CUndoBracket step(doc, description);
    if (!step.CanWrite()) {
        return outcome;
    }
    for (const ListRecord& record : records) {
        if (record.kind == ListRecordKind::Record) {
            const int attachment = doc.Change(&CKnowledgeDB::InsertItemAttachment, targetItem, record.id,
                                              kNewAttachmentSequence, QString(), QString());
            if (attachment < 0) {
                // Returning leaves the bracket uncommitted, so its destructor discards the rows
                // already inserted by this drop.
                return DropOutcome{};
            }
            outcome.attachment = attachment;
            outcome.record = record.id;
            outcome.lastWasAttachment = true;
        } else if (record.id != targetItem) {
            const int relation = InsertPlainRelation(doc, targetItem, record.id);
            if (relation < 0) {
                return DropOutcome{};
            }
            outcome.relation = relation;
            outcome.lastWasAttachment = false;
        }
    }
    // When no row created anything, the bracket is left uncommitted and no undo step is recorded.
    if (outcome.relation < 0 && outcome.attachment < 0) {
        return DropOutcome{};
    }
    outcome.changed = step.Commit();
    // A refused commit gives an empty outcome too, not the keys of rows that were rolled back.
    return outcome.changed ? outcome : DropOutcome{};
}
