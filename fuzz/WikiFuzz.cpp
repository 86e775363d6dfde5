// Any bytes as the markup of a wiki page, and as a whole dump file through the import into a new
// knowledge base: nothing may crash or hang, the converted text never grows beyond the markup
// plus its entities, and a failed import leaves the knowledge base empty.
#include "import/wiki/CWikiImport.h"
#include "import/wiki/WikiText.h"
#include "store/CKnowledgeDB.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    wiki::ConvertedPage page;
    wiki::ConvertPage(bytes, page);
    if (page.text.size() > 3 * size + 16) {
        std::abort();
    }
    for (const wiki::Link& link : page.links) {
        if (link.sentence >= static_cast<int>(page.sentences.size())) {
            std::abort();
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dump.xml"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(size)) < 0) {
        std::abort();
    }
    file.close();
    CKnowledgeDB db;
    db.SetLoginName(u"fuzz"_s);
    if (!db.Open(u":memory:"_s, true)) {
        std::abort();
    }
    WikiImportOptions options;
    options.cacheRoot = dir.filePath(u"cache"_s);
    CWikiImport import(db, nullptr, options);
    int root = -1;
    if (!import.ImportDump(path, root) && (db.CountRows("Items") != 0 || import.ErrorMessage().isEmpty())) {
        std::abort();
    }
    return 0;
}
