#pragma once

#include <QByteArrayView>
#include <QString>

#include <expat.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

class IProgress;

// One namespace URI, held once per parse; element and attribute records point at it, so a
// namespace compares by address.
using NamespaceRef = const std::string*;

// The streaming reader both markup importers derive from: it drives expat over a file or a
// buffer and hands on start element, end element and character events, all of which do nothing
// here. External entities and the external DTD subset are never loaded (no handler for them is
// installed); entities declared inside the document expand, under expat's amplification limit.
// Used on one thread; one object per file.
class CSaxContentHandler
{
public:
    // Deeper nesting stops the parse with an error, so that no reader recurses without bound.
    static constexpr int kMaxDepth = 256;

    explicit CSaxContentHandler(IProgress* progress);
    virtual ~CSaxContentHandler();
    CSaxContentHandler(const CSaxContentHandler&) = delete;
    CSaxContentHandler& operator=(const CSaxContentHandler&) = delete;

    // Parses the whole input; false when the file cannot be read, the markup is malformed or too
    // deep, a handler failed or the user aborted. ErrorMessage() then says why (empty for an
    // abort).
    bool ParseFile(const QString& path);
    bool ParseBytes(QByteArrayView data);

    const QString& ErrorMessage() const { return m_errorMessage; }

    bool Aborted() const { return m_aborted; }

protected:
    // `attributes` is expat's list of expanded name and value pairs, ending with a null.
    virtual void StartElement(NamespaceRef ns, std::string_view local, const XML_Char** attributes);
    virtual void EndElement();
    virtual void Characters(std::string_view text);

    // Splits one of expat's expanded names into its namespace (the empty one when it has none)
    // and local name.
    void SplitName(const XML_Char* expanded, NamespaceRef& ns, std::string_view& local);
    NamespaceRef Intern(std::string_view ns);

    // Stops the parse from inside a handler; the import then fails with `message`.
    void Fail(const QString& message);

    bool Failed() const { return m_failed; }

    // Reports `position` to the progress, if any; false (noted as an abort) when the user asked to
    // stop.
    bool ReportProgress(qint64 position);

    IProgress* Progress() const { return m_progress; }

private:
    struct ExpatFree
    {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };

    // Transparent lookup, so that expat's names are interned without a copy.
    struct ViewHash
    {
        using is_transparent = void;

        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    bool CreateParser();
    bool ParseChunk(const char* data, int size, bool last);
    bool Finish(bool parsed);
    void SetParseError();

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);
    static void XMLCALL OnCharacters(void* self, const XML_Char* text, int length);
    static int XMLCALL OnUnknownEncoding(void* self, const XML_Char* name, XML_Encoding* info);

    std::unique_ptr<XML_ParserStruct, ExpatFree> m_parser;
    IProgress* m_progress;
    QString m_fileName;
    QString m_errorMessage;
    std::unordered_set<std::string, ViewHash, std::equal_to<>> m_namespaces;
    NamespaceRef m_emptyNamespace = nullptr;
    int m_depth = 0;
    bool m_failed = false;
    bool m_aborted = false;
};
