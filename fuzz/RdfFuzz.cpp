// Any bytes through both markup readers into a new knowledge base in memory: nothing may crash or
// hang, and every import, failed or not, must close its transaction level.
#include "import/rdf/CRDFParser.h"
#include "import/rdf/CXMLParserImpl.h"
#include "store/CKnowledgeDB.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CKnowledgeDB db;
    if (!db.Open(u":memory:"_s, true)) {
        return 0;
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    int first = -1;
    int second = -1;
    CRDFParser(db).ImportRdfData(bytes, first, second);
    // The second reader merges into what the first one wrote.
    CXMLParserImpl(db).ImportIpcData(bytes, first, second);
    if (db.TransactionDepth() != 0) {
        std::abort();
    }
    return 0;
}
