/*
 * Turns what the knowledge base stores into text for the diagram page: HTML names become plain
 * text, search hits are wrapped in a span, and a text note is read from a record's data or else
 * from its content converted to HTML line breaks.
 */
#include "diagram/DiagramText.h"

#include "store/CKnowledgeDB.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

void ReplaceUntilGone(QString& text, const QString& what, const QString& with)
{
    // One replace pass can leave a new match: two blanks and a line feed become " \n" after the
    // first pass, so the loop repeats until none is left.
    while (text.contains(what)) {
        text.replace(what, with);
    }
}

} // namespace

QString PlainName(const QString& name)
{
    if (!name.startsWith(u"<html>"_s, Qt::CaseInsensitive)) {
        return name;
    }
    static const QRegularExpression kLineBreak(u"<br[ /]*>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kTag(u"<[^>]+>"_s);
    QString text = name;
    text.replace(kLineBreak, u" "_s);
    text.remove(kTag);
    text.replace(u"&nbsp;"_s, u" "_s, Qt::CaseInsensitive);
    text.replace(u"&lt;"_s, u"<"_s, Qt::CaseInsensitive);
    text.replace(u"&gt;"_s, u">"_s, Qt::CaseInsensitive);
    text.replace(u"&quot;"_s, u"\""_s, Qt::CaseInsensitive);
    // Last, so that "&amp;lt;" stays the text "&lt;".
    text.replace(u"&amp;"_s, u"&"_s, Qt::CaseInsensitive);
    return text;
}

QString HighlightHit(const QString& text, qsizetype start, qsizetype length)
{
    // Clamping start first bounds length by what remains: with a text of 5 characters, start 7 and
    // length 3 become 5 and 0, so an empty span goes at the end.
    start = std::clamp<qsizetype>(start, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - start);
    return text.left(start) + u"<span class=\"searchhit\">"_s + text.mid(start, length) + u"</span>"_s +
           text.mid(start + length);
}

QString ContentToNoteHtml(QString content)
{
    content.remove(u'\r');
    ReplaceUntilGone(content, u" \n"_s, u"\n"_s);
    ReplaceUntilGone(content, u"\n\n\n"_s, u"\n\n"_s);
    content.replace(u'\n', u"<br>"_s);
    return content;
}

std::optional<std::string> ReadTextNoteHtml(CKnowledgeDB& db, int recordId)
{
    QByteArray data;
    // Only the record's data is requested first; a false return means the record could not be
    // read, so nothing is shown.
    if (!db.GetRepositoryRecord(recordId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data)) {
        return std::nullopt;
    }
    if (!data.isEmpty()) {
        return data.toStdString();
    }
    QString content;
    // The return value is not checked here because the record was just read; empty content leaves
    // the note with nothing to show.
    db.GetRepositoryRecord(recordId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &content);
    if (content.isEmpty()) {
        return std::nullopt;
    }
    return ContentToNoteHtml(std::move(content)).toStdString();
}
