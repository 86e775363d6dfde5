#pragma once

#include <QString>

#include <optional>
#include <string>

class CKnowledgeDB;

// Texts the diagram derives from what the knowledge base stores.

// A name stored as HTML (its first six characters are "<html>" in any case) as plain text: each
// <br> form becomes a blank, other tags go, and "&nbsp;", "&lt;", "&gt;", "&quot;" and "&amp;"
// become their characters. Other names come back as they are.
QString PlainName(const QString& name);

// `text` with `length` characters from `start` wrapped as a search hit; positions outside the
// text are clipped.
QString HighlightHit(const QString& text, qsizetype start, qsizetype length);

// A text note kept only as plain content, shown as HTML: carriage returns removed, blank-plus-
// line-feed and three line feeds reduced until none is left, then line feeds as "<br>".
QString ContentToNoteHtml(QString content);

// The HTML the page shows for a text note record as UTF-8: the record's data when it has any,
// else its converted content text; nothing when the record has neither or does not exist.
std::optional<std::string> ReadTextNoteHtml(CKnowledgeDB& db, int recordId);
