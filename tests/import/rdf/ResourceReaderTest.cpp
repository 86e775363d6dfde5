// The resource reader: which elements become items, how they are named, which children become
// relations, and how a second import merges with what the knowledge base holds.
#include "RdfFixture.h"

using namespace Qt::StringLiterals;

namespace {

// An RDF document with the usual prefixes around `body`.
QByteArray Rdf(const char* body)
{
    return QByteArray("<?xml version=\"1.0\"?>\n"
                      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                      "         xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\"\n"
                      "         xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                      "         xmlns:ex=\"http://ex.org/terms#\">\n") +
           body + "\n</rdf:RDF>\n";
}

} // namespace

// The cases fix the rule. A blank goes before a capital only when the character before it is an
// ASCII small letter, and each underscore becomes one blank. In "XMLParserImpl" only the "I"
// follows a small letter ("r"), so the result is "XMLParser Impl". In "a_B" the underscore already
// supplies the blank, so "B" gets no second one.
TEST(NameToWords, SplitsCamelCaseAndUnderscores)
{
    const struct
    {
        const char* name;
        QString in;
        QString out;
    } kCases[] = {
        {"inner capital after a small letter", u"hasPart"_s, u"has Part"_s},
        {"several humps", u"ThinAndCrispyPizza"_s, u"Thin And Crispy Pizza"_s},
        {"a run of capitals gains nothing", u"HTTPServer"_s, u"HTTPServer"_s},
        {"capital after a run of capitals and a small letter", u"XMLParserImpl"_s, u"XMLParser Impl"_s},
        {"underscores become blanks", u"has_part_of"_s, u"has part of"_s},
        {"capital after an underscore gets only the one blank", u"a_B"_s, u"a B"_s},
        {"digits and non-ASCII letters do not count as small", u"x1Y\u00e9Z"_s, u"x1Y\u00e9Z"_s},
        {"empty", QString(), QString()},
    };

    // SCOPED_TRACE attaches the case name to any failure inside the loop, so a failing row of the
    // table can be identified.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRDFParser::NameToWords(c.in), c.out);
    }
}

// The cut falls after whichever separator comes last. In "x#y/z" the slash follows the hash, so
// the result is "z". A trailing slash leaves an empty local part, and a URI with neither separator
// is returned whole.
TEST(LocalPart, SplitsAtTheLaterOfSlashAndHash)
{
    EXPECT_EQ(CRDFParser::LocalPart("http://a.org/x#y"), "y");
    EXPECT_EQ(CRDFParser::LocalPart("http://a.org/x#y/z"), "z");
    EXPECT_EQ(CRDFParser::LocalPart("http://a.org/"), "");
    EXPECT_EQ(CRDFParser::LocalPart("urn:isbn:123"), "urn:isbn:123");
}

// In each dump a search row holds the URI, the start offset and the lower-cased text. "has Part"
// yields a row at 0 and a second row at 4, where "Part" begins, and "my Label" yields rows at 0
// and 3. A relation row begins with its source, its target and a sequence number, and ends with
// the name turned into words and the full property URI under "puri".
TEST_F(MarkupTest, ElementsBecomeItemsAndRelations)
{
    const struct
    {
        const char* name;
        QByteArray input;
        QString dump;
    } kCases[] = {
        {"rdf:ID is the URI as written", Rdf(R"(<rdf:Description rdf:ID="foo"/>)"),
         u"item foo | foo |  |  | -1 | {}\nsearch foo | 0 | foo\n"_s},
        {"a name from the part after # is turned into words",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/terms#hasPart"/>)"),
         u"item http://ex.org/terms#hasPart | has Part |  |  | -1 | {}\n"
         u"search http://ex.org/terms#hasPart | 0 | has part\n"
         u"search http://ex.org/terms#hasPart | 4 | part\n"_s},
        {"label before title, comment before description; the label is turned into words too",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><dc:title>Titel</dc:title>)"
             R"(<rdfs:label>my_Label</rdfs:label><dc:description>D</dc:description>)"
             R"(<rdfs:comment>C</rdfs:comment></rdf:Description>)"),
         u"item http://ex.org/a | my Label | C |  | -1 | {}\n"
         u"search http://ex.org/a | 0 | my label\nsearch http://ex.org/a | 3 | label\n"_s},
        {"title and description when there is no label or comment",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/a" dc:title="T" dc:description="D"/>)"),
         u"item http://ex.org/a | T | D |  | -1 | {}\nsearch http://ex.org/a | 0 | t\n"_s},
        {"a literal property makes neither item nor relation",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><ex:age>42</ex:age></rdf:Description>)"),
         u"item http://ex.org/a | a |  |  | -1 | {}\nsearch http://ex.org/a | 0 | a\n"_s},
        {"two identical property elements make one relation",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><ex:knows rdf:resource="http://ex.org/b"/>)"
             R"(<ex:knows rdf:resource="http://ex.org/b"/></rdf:Description>)"),
         u"item http://ex.org/a | a |  |  | -1 | {}\nitem http://ex.org/b | b |  |  | -1 | {}\n"
         u"relation http://ex.org/a | http://ex.org/b | 0 | 999999999 | -1 | 999999999 | knows |  |  |  | "
         u"{\"puri\":\"http://ex.org/terms#knows\"}\n"
         u"search http://ex.org/a | 0 | a\nsearch http://ex.org/b | 0 | b\n"_s},
        {"the sequence counts the relations made for the subject",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><ex:p rdf:resource="http://ex.org/b"/>)"
             R"(<ex:p rdf:resource="http://ex.org/b"/><ex:isPartOf rdf:resource="http://ex.org/b"/></rdf:Description>)"),
         u"item http://ex.org/a | a |  |  | -1 | {}\nitem http://ex.org/b | b |  |  | -1 | {}\n"
         u"relation http://ex.org/a | http://ex.org/b | 0 | 999999999 | -1 | 999999999 | p |  |  |  | "
         u"{\"puri\":\"http://ex.org/terms#p\"}\n"
         u"relation http://ex.org/a | http://ex.org/b | 1 | 999999999 | -1 | 999999999 | is Part Of |  |  |  "
         u"| "
         u"{\"puri\":\"http://ex.org/terms#isPartOf\"}\n"
         u"search http://ex.org/a | 0 | a\nsearch http://ex.org/b | 0 | b\n"_s},
        {"a nested resource is related by its own element name, wrappers pass their children up",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><ex:has><rdf:Description rdf:about="http://ex.org/n"/>)"
             R"(</ex:has><ex:wrap><ex:inner><ex:deep rdf:resource="http://ex.org/t"/></ex:inner></ex:wrap>)"
             R"(</rdf:Description>)"),
         u"item http://ex.org/a | a |  |  | -1 | {}\nitem http://ex.org/n | n |  |  | -1 | {}\n"
         u"item http://ex.org/t | t |  |  | -1 | {}\n"
         u"relation http://ex.org/a | http://ex.org/n | 0 | 999999999 | -1 | 999999999 | Description |  |  | "
         u" | "
         u"{\"puri\":\"http://www.w3.org/1999/02/22-rdf-syntax-ns#Description\"}\n"
         u"relation http://ex.org/a | http://ex.org/t | 1 | 999999999 | -1 | 999999999 | deep |  |  |  | "
         u"{\"puri\":\"http://ex.org/terms#deep\"}\n"
         u"search http://ex.org/a | 0 | a\nsearch http://ex.org/n | 0 | n\nsearch http://ex.org/t | 0 | t\n"_s},
        {"a URI without local part makes no item of its own but is a target",
         Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><ex:in><rdf:Description rdf:about="http://ex.org/"/>)"
             R"(</ex:in></rdf:Description>)"),
         u"item http://ex.org/ |  |  |  | -1 | {}\nitem http://ex.org/a | a |  |  | -1 | {}\n"
         u"relation http://ex.org/a | http://ex.org/ | 0 | 999999999 | -1 | 999999999 | Description |  |  |  "
         u"| "
         u"{\"puri\":\"http://www.w3.org/1999/02/22-rdf-syntax-ns#Description\"}\n"
         u"search http://ex.org/a | 0 | a\n"_s},
        {"unqualified about is no resource; an empty document imports nothing",
         Rdf(R"(<rdf:Description about="http://ex.org/a"/>)"), u"\n"_s},
    };

    // Every case imports into a fresh store from NewStore, so items and relations from earlier
    // cases cannot appear in its dump.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        const ImportResult result = ImportBytes(*db, c.input);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(Dump(*db), c.dump);
    }
}

// S.9 is reached only through XMI.extension and S.1 only through xmi.idref, yet both become
// relation targets of S.2. The name attribute on the Namespace element does not name S.1: the item
// falls back to its id, while S.2 takes "Order Line" from its ModelElement.name child. The
// relation sequences (S.9 at 0, S.1 at 1) follow the order in which the children are met.
TEST_F(MarkupTest, XmiNamesAndReferences)
{
    // XMI 1.0 names its elements "Foundation.Core.*": the relation keeps the last part, "puri" the
    // whole name, and the item takes its name from the ModelElement.name child.
    const QByteArray xmi = R"(<?xml version="1.0"?>
<XMI xmi.version="1.0"><XMI.header><XMI.documentation>x</XMI.documentation></XMI.header>
<XMI.content>
 <Foundation.Core.Class xmi.id="S.2">
  <Foundation.Core.ModelElement.name>OrderLine</Foundation.Core.ModelElement.name>
  <XMI.extension><Foundation.Core.Attribute xmi.id="S.9"/></XMI.extension>
  <Foundation.Core.ModelElement.namespace><Foundation.Core.Namespace xmi.idref="S.1"/></Foundation.Core.ModelElement.namespace>
 </Foundation.Core.Class>
 <Foundation.Core.Namespace xmi.id="S.1" name="ignored"/>
</XMI.content></XMI>
)";
    // ImportText is given a file name ending in .xmi, unlike the ImportBytes calls used with the
    // RDF input.
    const ImportResult result = ImportText("model.xmi", xmi);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(Dump(*m_db), u"item S.1 | S.1 |  |  | -1 | {}\nitem S.2 | Order Line |  |  | -1 | {}\n"
                           u"item S.9 | S.9 |  |  | -1 | {}\n"
                           u"relation S.2 | S.1 | 1 | 999999999 | -1 | 999999999 | Namespace |  |  |  | "
                           u"{\"puri\":\"Foundation.Core.Namespace\"}\n"
                           u"relation S.2 | S.9 | 0 | 999999999 | -1 | 999999999 | Attribute |  |  |  | "
                           u"{\"puri\":\"Foundation.Core.Attribute\"}\n"
                           u"search S.1 | 0 | s.1\nsearch S.2 | 0 | order line\nsearch S.2 | 6 | line\n"
                           u"search S.9 | 0 | s.9\n"_s);
    // The first item is the first one processed: the attribute, which ends before its class.
    EXPECT_EQ(result.firstItemId, m_db->FindItemByURI(u"S.9"_s));
    EXPECT_EQ(result.secondId, -1);
}

TEST_F(MarkupTest, SchemaElementsRelateByRef)
{
    const QByteArray xsd = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
 <xs:element name="order"><xs:complexType><xs:sequence>
  <xs:element ref="line"/><xs:element ref="line"/><xs:element name="note" type="xs:string"/>
 </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";
    // The input holds three element declarations: order, and the two line references, which
    // collapse into one item. Together with note, these give the three items checked below.
    const ImportResult result = ImportText("s.xsd", xsd);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The schema element has no name: it makes no item, and "order" is related to "line" once and
    // to the nested "note".
    EXPECT_EQ(Count("Items"), 3);
    EXPECT_EQ(Count("Relations"), 2);
    // Both relations start at "order": one goes to "line", because the two identical refs give a
    // single relation, and one goes to the nested "note".
    EXPECT_EQ(m_db->GetRelationsOfItem(m_db->FindItemByURI(u"order"_s)).size(), 2U);
}

TEST_F(MarkupTest, SecondImportMergesInsteadOfDuplicating)
{
    const QByteArray input =
        Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><rdfs:label>Alpha</rdfs:label>)"
            R"(<ex:p rdf:resource="http://ex.org/b"/><ex:q><rdf:Description )"
            R"(rdf:about="http://ex.org/c"/></ex:q></rdf:Description>)");
    // The document contains a literal label, a resource reference (b) and a nested resource (c),
    // so the merge is exercised on a name, on a target created only by reference, and on a nested
    // item.
    ASSERT_TRUE(ImportBytes(*m_db, input).ok);
    const QString once = Dump(*m_db);
    const ImportResult again = ImportBytes(*m_db, input);
    ASSERT_TRUE(again.ok);
    // An identical dump means the second pass matched every item and relation by URI and changed
    // none of their texts.
    EXPECT_EQ(Dump(*m_db), once);
    // The nested c is the first item finished, because its element closes before a's. The second
    // import therefore reports the key already stored for c, not a new one.
    EXPECT_EQ(again.firstItemId, m_db->FindItemByURI(u"http://ex.org/c"_s));
    EXPECT_EQ(Count("Items"), 3);
    EXPECT_EQ(Count("Relations"), 2);
}

TEST_F(MarkupTest, RelationTheUserMadeIsNotMadeAgain)
{
    const int a = m_db->InsertItem(-1, u"A"_s, {}, {}, u"http://ex.org/a"_s, {});
    const int b = m_db->InsertItem(-1, u"B"_s, {}, {}, u"http://ex.org/b"_s, {});
    // The relation is made by hand before the import, carrying the same name the import derives
    // from ex:knows. The import must recognise it as existing, so only the "likes" relation is
    // added, which gives the count of 2 below.
    ASSERT_NE(m_db->InsertRelation(a, 0, b, 0, -1, 5, u"knows"_s, {}, {}, {}, {}, {}), -1);
    ASSERT_TRUE(ImportBytes(*m_db, Rdf(R"(<rdf:Description rdf:about="http://ex.org/a">)"
                                       R"(<ex:knows rdf:resource="http://ex.org/b"/>)"
                                       R"(<ex:likes rdf:resource="http://ex.org/b"/></rdf:Description>)"))
                    .ok);
    // a and b are found by URI, so no items are added beside the two inserted above.
    EXPECT_EQ(Count("Items"), 2);
    EXPECT_EQ(Count("Relations"), 2);
}

TEST_F(MarkupTest, MergeRulesForNameAndDescription)
{
    const struct
    {
        const char* name;
        QString storedName;
        QString storedDescription;
        const char* body;
        QString expectedName;
        QString expectedDescription;
    } kCases[] = {
        {"existing longer description stays", u"Alt"_s, u"a long description"_s,
         R"(<rdfs:label>Neu</rdfs:label><rdfs:comment>short</rdfs:comment>)", u"Neu"_s,
         u"a long description"_s},
        {"longer imported description replaces", u"Alt"_s, u"short"_s,
         R"(<rdfs:comment>a much longer one</rdfs:comment>)", u"Alt"_s, u"a much longer one"_s},
        {"a derived name leaves the stored name", u"Alt"_s, QString(), "", u"Alt"_s, QString()},
        {"a derived name fills an empty stored name", QString(), QString(), "", u"x"_s, QString()},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = NewStore();
        // The item is stored under the URI the document describes, so the import has to merge into
        // this row rather than insert one.
        const int id = db->InsertItem(-1, c.storedName, c.storedDescription, {}, u"http://ex.org/x"_s, {});
        const QByteArray body =
            QByteArray(R"(<rdf:Description rdf:about="http://ex.org/x">)") + c.body + "</rdf:Description>";
        const ImportResult result = ImportBytes(*db, Rdf(body.constData()));
        ASSERT_TRUE(result.ok);
        // The import reports the existing key as its first item, and the row count of 1 below
        // shows no second row was made.
        EXPECT_EQ(result.firstItemId, id);
        QString name;
        QString description;
        ASSERT_TRUE(db->GetItem(id, nullptr, &name, &description));
        EXPECT_EQ(name, c.expectedName);
        EXPECT_EQ(description, c.expectedDescription);
        EXPECT_EQ(db->CountRows("Items"), 1);
    }
}

// A target gets its key where the parse first meets it, and its row once its own element has
// given its texts (or at the end, named after its URI): keys, relation ends, search rows and
// stamps are what an insert followed by a rename would leave, and a key deleted before the import
// does not come back.
TEST_F(MarkupTest, TargetsKeepTheKeysOfFirstSightAndAreWrittenOnce)
{
    ASSERT_EQ(m_db->InsertItem(-1, u"One"_s, {}, {}, {}, {}), 1);
    ASSERT_EQ(m_db->InsertItem(-1, u"Two"_s, {}, {}, {}, {}), 2);
    ASSERT_EQ(m_db->InsertItem(-1, u"Three"_s, {}, {}, {}, {}), 3);
    // Keys 1 to 3 have been handed out and 3 is gone again. The import is expected to start at 4,
    // so the deleted key is not reused.
    ASSERT_TRUE(m_db->DeleteItem(3));
    const ImportResult result = ImportBytes(
        *m_db, Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><rdfs:label>Alpha</rdfs:label>)"
                   R"(<ex:knows rdf:resource="http://ex.org/b"/>)"
                   R"(<ex:partOf rdf:resource="http://ex.org/c"/>)"
                   R"(<ex:knows rdf:resource="http://ex.org/d"/></rdf:Description>)"
                   R"(<rdf:Description rdf:about="http://ex.org/d"/>)"
                   R"(<rdf:Description rdf:about="http://ex.org/b"><rdfs:label>Beta</rdfs:label>)"
                   R"(<rdfs:comment>Named after it was referenced</rdfs:comment>)"
                   R"(</rdf:Description>)"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // a is met first, at its opening element. b, c and d follow as targets in document order,
    // which gives keys 4, 5, 6 and 7, even though a's own element closes after all three
    // references.
    EXPECT_EQ(result.firstItemId, 4);

    const struct
    {
        const char* uri;
        int key;
        QString name;
        QString description;
        QString searchRows;
        bool changed;
    } kItems[] = {
        {"http://ex.org/a", 4, u"Alpha"_s, {}, u"alpha"_s, false},
        {"http://ex.org/b", 5, u"Beta"_s, u"Named after it was referenced"_s, u"beta"_s, true},
        {"http://ex.org/c", 6, u"c"_s, {}, u"c"_s, false},
        {"http://ex.org/d", 7, u"d"_s, {}, u"d"_s, false},
    };

    for (const auto& item : kItems) {
        SCOPED_TRACE(item.uri);
        EXPECT_EQ(m_db->FindItemByURI(QString::fromUtf8(item.uri)), item.key);
        QString name;
        QString description;
        ASSERT_TRUE(m_db->GetItem(item.key, nullptr, &name, &description));
        EXPECT_EQ(name, item.name);
        EXPECT_EQ(description, item.description);
        Statement rows;
        // Each expected name is a single word, so each item should have exactly one search row,
        // and the concatenation equals that row's text.
        ASSERT_TRUE(m_db->Prepare(rows, "SELECT group_concat(TextLC, '|') FROM SearchText WHERE ItemID=?;"));
        CSQLiteDB::BindInt(rows.get(), 1, item.key);
        ASSERT_EQ(m_db->Step(rows.get()), SQLITE_ROW);
        EXPECT_EQ(CSQLiteDB::ColumnString(rows.get(), 0), item.searchRows);
        Json::Value properties;
        ASSERT_TRUE(m_db->GetItemProperties(item.key, properties));
        // Every imported item must carry the four stamp keys, just as an item created with
        // InsertItem would.
        for (const char* key : {"crd", "cru", "lmd", "lmu"}) {
            EXPECT_TRUE(properties.isMember(key)) << key;
        }
        EXPECT_LE(properties["crd"].asDouble(), properties["lmd"].asDouble());
        // An item whose texts were all known when its row was written was never modified
        // afterwards, so its creation and last-modified stamps are identical.
        if (!item.changed) {
            EXPECT_EQ(properties["crd"], properties["lmd"]);
        }
    }
    EXPECT_EQ(QueryText(*m_db,
                        "SELECT group_concat(IDFrom || '>' || IDTo, ' ') FROM (SELECT * FROM Relations "
                        "ORDER BY RelationID);"),
              u"4>5 4>6 4>7"_s);
    // The next key is 8, so the import left the key sequence right after its last item, 7.
    EXPECT_EQ(m_db->InsertItem(-1, u"After"_s, {}, {}, {}, {}), 8);
}

// Into an empty knowledge base the import builds the lookup indexes once at its end: they come
// back as they were and hold every row, also of an item written and then described again in the
// same batch, which has to be read back before its rows have been flushed.
TEST_F(MarkupTest, IntoAnEmptyKnowledgeBaseTheIndexesComeBackWithEveryRow)
{
    // Every sqlite_master entry is listed with its rowid and its SQL text, in rowid order.
    // Comparing the listing before and after the import catches any index that was recreated with
    // a different definition, or in a different position.
    const char* kSchemaSql =
        "SELECT group_concat(rowid || ':' || name || ':' || sql, '|') FROM (SELECT rowid, * "
        "FROM sqlite_master ORDER BY rowid);";
    const QString schema = QueryText(*m_db, kSchemaSql);
    const ImportResult result = ImportBytes(
        *m_db, Rdf(R"(<rdf:Description rdf:about="http://ex.org/a"><rdfs:label>Alpha</rdfs:label>)"
                   R"(<ex:knows rdf:resource="http://ex.org/b"/></rdf:Description>)"
                   R"(<rdf:Description rdf:about="http://ex.org/a"><rdfs:label>Alpha Prime</rdfs:label>)"
                   R"(<rdfs:comment>Second look</rdfs:comment></rdf:Description>)"
                   R"(<rdf:Description rdf:about="http://ex.org/b"><rdfs:label>Beta</rdfs:label>)"
                   R"(</rdf:Description>)"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(QueryText(*m_db, kSchemaSql), schema);
    EXPECT_EQ(QueryText(*m_db, "PRAGMA integrity_check;"), u"ok"_s);
    const int a = m_db->FindItemByURI(u"http://ex.org/a"_s);
    const int b = m_db->FindItemByURI(u"http://ex.org/b"_s);
    ASSERT_EQ(a, result.firstItemId);
    QString name;
    QString description;
    ASSERT_TRUE(m_db->GetItem(a, nullptr, &name, &description));
    // The second Description of a replaces the label and comment of the first, which was already
    // written in the same batch, so the stored texts are those of the later element.
    EXPECT_EQ(name, u"Alpha Prime"_s);
    EXPECT_EQ(description, u"Second look"_s);
    // INDEXED BY makes SQLite fail the query if SearchText_TextLC_IDX is missing, and TextLC > ''
    // lets that index be used. The three rows listed, ordered by text, show the rebuilt index
    // holds a's replaced name, split into "alpha prime" and "prime", while the earlier "alpha" row
    // is gone.
    EXPECT_EQ(QueryText(*m_db,
                        "SELECT group_concat(ItemID || ':' || TextLC, '|') FROM (SELECT * FROM SearchText "
                        "INDEXED BY SearchText_TextLC_IDX WHERE TextLC > '' ORDER BY TextLC);"),
              QString::number(a) + u":alpha prime|"_s + QString::number(b) + u":beta|"_s +
                  QString::number(a) + u":prime"_s);
    // b's only relation is the "knows" from a, made while b was still just a referenced target.
    EXPECT_EQ(m_db->GetRelationsOfItem(b).size(), 1U);
}
