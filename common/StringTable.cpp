/*
 * Reads a compiled-in tab-separated table of numbered texts once, on the first lookup, and answers
 * every later lookup from that hash.
 */
#include "common/StringTable.h"

#include <QFile>
#include <QHash>

namespace {

// A text holds line breaks and tabs as "\n", "\r" and "\t", two characters each, in the table file.
QString Unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash before any other character, or as the very last character, is kept as it
        // stands.
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n' || next == u'r' || next == u't' || next == u'\\') {
                out += next == u'n' ? u'\n' : next == u'r' ? u'\r' : next == u't' ? u'\t' : u'\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

QHash<int, QString> ReadTable()
{
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/trelvane/strings.tsv"));
    if (!file.open(QIODevice::ReadOnly)) {
        return table;
    }
    const QString content = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(content).split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        bool ok = false;
        // Lines without a tab, lines starting with one, and lines whose key is not a number leave
        // ok false and are skipped; a repeated number overwrites the earlier text.
        const int id = tab > 0 ? line.left(tab).toInt(&ok) : 0;
        if (ok) {
            QStringView text = line.mid(tab + 1);
            if (text.endsWith(u'\r')) {
                text.chop(1);
            }
            table.insert(id, Unescape(text));
        }
    }
    return table;
}

} // namespace

QString LoadString(int id)
{
    // If the resource cannot be opened, the table stays empty for the whole run and every number
    // answers an empty text.
    static const QHash<int, QString> table = ReadTable();
    return table.value(id);
}
