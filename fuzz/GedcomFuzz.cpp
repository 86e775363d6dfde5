// Any bytes through the GEDCOM reader and the import into a new knowledge base: nothing may crash
// or hang, and the import either succeeds or leaves the knowledge base empty.
#include "import/gedcom/CGedcomImport.h"
#include "store/CKnowledgeDB.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CKnowledgeDB db;
    db.SetLoginName(u"fuzz"_s);
    if (!db.Open(u":memory:"_s, true)) {
        std::abort();
    }
    CGedcomImport import(db);
    int root = -1;
    int record = -1;
    const bool done = import.ImportGedcomData(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), root, record);
    if (!done || record != -1 || db.CountRows("ItemTemplates") != 3 ||
        db.CountRows("RelationTemplates") != 4) {
        std::abort();
    }
    return 0;
}
