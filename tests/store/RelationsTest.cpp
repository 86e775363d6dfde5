/*
 * Tests relation rows of CKnowledgeDB between three fixture items A, B and C. It covers values
 * inherited from a relation template, the per-end sequence numbers, merging of opposite relations,
 * duplication, end replacement, reversal, deletion with attachments, updating from a record, and
 * the stamps written on insert. A relation carries one sequence number for each end, and the
 * ordering calls touch only the number on the given item's side. Values are read through
 * GetRelation, whose unwanted outputs are skipped with nullptr.
 */
#include "MapFixture.h"

using namespace Qt::StringLiterals;

namespace {

class RelationsTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        m_a = Item(u"A"_s);
        m_b = Item(u"B"_s);
        m_c = Item(u"C"_s);
    }

    QString OwnText(int relationId, int column)
    {
        // GetRelation fills six text outputs after the level, and the accessors below use the
        // first three as name, back name and description.
        QString values[6];
        m_db.GetRelation(relationId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values[0],
                         &values[1], &values[2], &values[3], &values[4], &values[5]);
        return values[column];
    }

    QString Name(int relationId) { return OwnText(relationId, 0); }

    QString BackName(int relationId) { return OwnText(relationId, 1); }

    QString Description(int relationId) { return OwnText(relationId, 2); }

    int m_a = -1;
    int m_b = -1;
    int m_c = -1;
};

} // namespace

TEST_F(RelationsTest, InheritedValuesComeFromTheTemplateWhereTheRelationLeavesThemEmpty)
{
    // The template has level 3 and all texts set. The relation has level 7, an empty name, a
    // single blank as back name and its own URI.
    const int tpl = m_db.InsertRelationTemplate(3, u"T"_s, u"kennt"_s, u"wird gekannt"_s, u"d"_s,
                                                u"http://t"_s, u"urn:t"_s, QString());
    const int r = m_db.InsertRelation(m_a, 10, m_b, 20, tpl, 7, QString(), u" "_s, QString(), QString(),
                                      u"urn:own"_s, QString());
    int from = -1, seqFrom = -1, to = -1, seqTo = -1, templateId = -2, level = -1;
    QString name, back, description, link, uri;
    ASSERT_TRUE(m_db.GetRelationInherited(r, &from, &seqFrom, &to, &seqTo, &templateId, &level, &name, &back,
                                          &description, &link, &uri));
    EXPECT_EQ(from, m_a);
    EXPECT_EQ(seqFrom, 10);
    EXPECT_EQ(to, m_b);
    EXPECT_EQ(seqTo, 20);
    EXPECT_EQ(templateId, tpl);
    EXPECT_EQ(level, 3) << "the template's level wins";
    EXPECT_EQ(name, u"kennt"_s);
    EXPECT_EQ(back, u" "_s) << "only an empty own text falls back";
    EXPECT_EQ(description, u"d"_s);
    EXPECT_EQ(link, u"http://t"_s);
    // The template's URI comes back even though the relation stores "urn:own", so the template
    // wins for the URI as well.
    EXPECT_EQ(uri, u"urn:t"_s);
    QString single;
    ASSERT_TRUE(m_db.GetRelationName(r, single));
    EXPECT_EQ(single, u"kennt"_s);
    ASSERT_TRUE(m_db.GetRelationBackRelName(r, single));
    EXPECT_EQ(single, u" "_s);
    ASSERT_TRUE(m_db.GetRelationDirectLinkURL(r, single));
    EXPECT_EQ(single, u"http://t"_s);
    // GetRelation returns the relation's own stored values without the template, here level 7 and
    // the empty name.
    ASSERT_TRUE(m_db.GetRelation(r, nullptr, nullptr, nullptr, nullptr, nullptr, &level, &name));
    EXPECT_EQ(level, 7);
    EXPECT_EQ(name, QString());
}

TEST_F(RelationsTest, NextSequenceFromCountsOnlyOutgoingRelations)
{
    // -1 means the item has no outgoing relation yet.
    EXPECT_EQ(m_db.NextSequenceFrom(m_a), -1);
    Relation(m_b, m_a, QString(), 500, 500);
    EXPECT_EQ(m_db.NextSequenceFrom(m_a), -1) << "an incoming relation does not count";
    Relation(m_a, m_b, QString(), 30, 0);
    Relation(m_a, m_c, QString(), 70, 0);
    // The result is one past the highest SequenceFrom, so 70 + 1 = 71, and the incoming relation's
    // 500 is ignored.
    EXPECT_EQ(m_db.NextSequenceFrom(m_a), 71);
}

TEST_F(RelationsTest, SetRelationOrderNumbersTheItemsSideOnly)
{
    const int out = Relation(m_a, m_b, QString(), 5, 6);
    const int in = Relation(m_c, m_a, QString(), 7, 8);
    const int self = Relation(m_a, m_a, QString(), 1, 2);
    // Each position is the list index plus one, times ten, so self gets 10, in 20 and out 30. Each
    // number lands on m_a's end only, and for self both ends are m_a.
    ASSERT_TRUE(m_db.SetRelationOrder(m_a, {self, in, out}));
    EXPECT_EQ(Positions(self), std::make_pair(10, 10)) << "both ends of a relation to itself";
    EXPECT_EQ(Positions(in), std::make_pair(7, 20));
    EXPECT_EQ(Positions(out), std::make_pair(30, 6));
}

TEST_F(RelationsTest, RenumberRelationsKeepsTheOrderAndClosesGaps)
{
    const int first = Relation(m_a, m_b, QString(), 5, 99);
    const int third = Relation(m_c, m_a, QString(), 1, 100);
    const int second = Relation(m_a, m_c, QString(), 50, 98);
    // The relations are sorted by m_a's side: first at 5, second at 50, and third at 100 through
    // its SequenceTo. They become 10, 20 and 30, while the other ends keep 99, 98 and 1.
    ASSERT_TRUE(m_db.RenumberRelations(m_a));
    EXPECT_EQ(Positions(first), std::make_pair(10, 99));
    EXPECT_EQ(Positions(second), std::make_pair(20, 98));
    EXPECT_EQ(Positions(third), std::make_pair(1, 30));
    // The list comes back in the new order, and relationOrder is the number on m_a's side.
    const std::vector<RelationOfItem> list = m_db.GetRelationsOfItem(m_a);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].relationId, first);
    EXPECT_EQ(list[1].relationId, second);
    EXPECT_EQ(list[2].relationId, third);
    EXPECT_EQ(list[2].relationOrder, 30);
}

TEST_F(RelationsTest, MergeOppositeRelationsJoinsForwardNamesIntoNameAndBackName)
{
    const struct
    {
        const char* name;
        QString firstDescription;
        QString secondDescription;
        QString joined;
    } kCases[] = {
        {"different descriptions are joined", u"a"_s, u"b"_s, u"a - b"_s},
        {"equal without regard to case stays", u"Same"_s, u"sAME"_s, u"Same"_s},
        {"empty second keeps the first", u"a"_s, QString(), u"a"_s},
        {"empty first takes the second alone", QString(), u"b"_s, u"b"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Fresh A and B items in each case keep relations merged in earlier cases out of this one.
        const int a = Item(u"A"_s);
        const int b = Item(u"B"_s);
        const int ab = m_db.InsertRelation(a, 10, b, 10, -1, 0, u"N1"_s, QString(), c.firstDescription,
                                           QString(), QString(), QString());
        const int ba = m_db.InsertRelation(b, 20, a, 20, -1, 0, u"N2"_s, QString(), c.secondDescription,
                                           QString(), QString(), QString());
        // Merging from a keeps ab, gives it ba's name as back name, joins the two descriptions
        // with " - " and deletes ba.
        ASSERT_TRUE(m_db.MergeOppositeRelations(a));
        EXPECT_FALSE(m_db.GetRelation(ba));
        EXPECT_EQ(Name(ab), u"N1"_s);
        EXPECT_EQ(BackName(ab), u"N2"_s);
        EXPECT_EQ(Description(ab), c.joined);
    }
}

TEST_F(RelationsTest, MergeOppositeRelationsLeavesWhatDoesNotPair)
{
    const int withBack = m_db.InsertRelation(m_b, 0, m_a, 0, -1, 0, u"N2"_s, u"zurück"_s, QString(),
                                             QString(), QString(), QString());
    const int unnamed = Relation(m_c, m_a);
    const int toC = Relation(m_a, m_c, u"N1"_s);
    const int toB = m_db.InsertRelation(m_a, 0, m_b, 0, -1, 0, u"N3"_s, u"hin"_s, QString(), QString(),
                                        QString(), QString());
    const int self = Relation(m_a, m_a, u"selbst"_s);
    // Nothing here pairs. withBack and toB already carry back names, unnamed has no name to give,
    // and self points at its own item.
    ASSERT_TRUE(m_db.MergeOppositeRelations(m_a));
    for (const int r : {withBack, unnamed, toC, toB, self}) {
        EXPECT_TRUE(m_db.GetRelation(r)) << r;
    }
    EXPECT_EQ(BackName(toB), u"hin"_s);
    EXPECT_EQ(BackName(withBack), u"zurück"_s);
    EXPECT_EQ(BackName(self), QString()) << "a relation to itself is no partner of itself";
}

TEST_F(RelationsTest, MergeOppositeRelationsStartsAtTheGivenItem)
{
    const int ab = Relation(m_a, m_b, u"N1"_s);
    const int ba = Relation(m_b, m_a, u"N2"_s);
    // C has no relations, so merging from it leaves the A-B pair untouched.
    ASSERT_TRUE(m_db.MergeOppositeRelations(m_c));
    EXPECT_TRUE(m_db.GetRelation(ab));
    EXPECT_TRUE(m_db.GetRelation(ba));
    // From B the relation leaving B survives, which is the reverse of merging from A.
    ASSERT_TRUE(m_db.MergeOppositeRelations(m_b));
    EXPECT_FALSE(m_db.GetRelation(ab)) << "from B on, B's relation takes A's as its back name";
    EXPECT_EQ(BackName(ba), u"N1"_s);
}

TEST_F(RelationsTest, DuplicateRelationMovesOneEndAndCopiesAttachments)
{
    const int r = m_db.InsertRelation(m_a, 10, m_b, 20, -1, 2, u"n"_s, u"bn"_s, u"d"_s, u"http://l"_s,
                                      u"urn:r"_s, QString());
    const int record = Record(u"doc"_s);
    // The attachment has sequence 10 and empty JSON properties.
    Attach("RelationAttachments", r, record, 10, u"{}"_s);

    const struct
    {
        const char* name;
        int oldItem;
        int from;
        int to;
    } kCases[] = {
        {"source end moves", m_a, m_c, m_b},
        {"target end moves", m_b, m_a, m_c},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case copies the untouched original r and puts m_c on whichever end holds oldItem.
        const int copy = m_db.DuplicateRelation(r, c.oldItem, m_c);
        ASSERT_NE(copy, -1);
        int from = -1, seqFrom = -1, to = -1, seqTo = -1, level = -1;
        QString name, back, uri;
        ASSERT_TRUE(m_db.GetRelation(copy, &from, &seqFrom, &to, &seqTo, nullptr, &level, &name, &back,
                                     nullptr, nullptr, &uri));
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
        EXPECT_EQ(std::make_pair(seqFrom, seqTo), std::make_pair(10, 20));
        EXPECT_EQ(level, 2);
        EXPECT_EQ(name, u"n"_s);
        EXPECT_EQ(back, u"bn"_s);
        // The copy keeps the sequences, level and names but gets a URI other than the original's.
        EXPECT_NE(uri, u"urn:r"_s);
        // The copied attachment points at the same record, and the test expects sequence 999999999
        // on it instead of 10.
        EXPECT_EQ(Count(u"SELECT COUNT(*) FROM RelationAttachments WHERE RelationID=%1 AND RecordID=%2 AND "
                        "Sequence=999999999;"_s.arg(copy)
                            .arg(record)),
                  1);
    }
    EXPECT_EQ(Positions(r), std::make_pair(10, 20));
    // An unknown relation id makes the duplication return -1.
    EXPECT_EQ(m_db.DuplicateRelation(4711, m_a, m_b), -1);
}

TEST_F(RelationsTest, ReplaceRelationEndChangesTheMatchingEnd)
{
    const int r = Relation(m_a, m_b);
    int from = -1, to = -1;
    // Only the end equal to the old item changes: first B at the target end, then A at the source
    // end.
    ASSERT_TRUE(m_db.ReplaceRelationEnd(r, m_b, m_c));
    ASSERT_TRUE(m_db.GetRelation(r, &from, nullptr, &to));
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(m_a, m_c));
    ASSERT_TRUE(m_db.ReplaceRelationEnd(r, m_a, m_b));
    ASSERT_TRUE(m_db.GetRelation(r, &from, nullptr, &to));
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(m_b, m_c));
    EXPECT_FALSE(m_db.ReplaceRelationEnd(r, m_a, m_c)) << "neither end is the old item";
}

TEST_F(RelationsTest, UpdateRelationReversesInOneStatement)
{
    const int r = m_db.InsertRelation(m_a, 10, m_b, 20, -1, 0, u"n"_s, u"bn"_s, QString(), QString(),
                                      QString(), QString());
    // One call swaps ends, sequences and both names, which reverses the relation.
    ASSERT_TRUE(m_db.UpdateRelation(r, m_b, 20, m_a, 10, u"bn"_s, u"n"_s));
    int from = -1, to = -1;
    ASSERT_TRUE(m_db.GetRelation(r, &from, nullptr, &to));
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(m_b, m_a));
    EXPECT_EQ(Positions(r), std::make_pair(20, 10));
    EXPECT_EQ(Name(r), u"bn"_s);
    EXPECT_EQ(BackName(r), u"n"_s);
}

TEST_F(RelationsTest, DeleteRelationTakesItsAttachmentsButNotTheRecord)
{
    const int r = Relation(m_a, m_b);
    const int record = Record(u"doc"_s);
    Attach("RelationAttachments", r, record, 10, QString());
    // Deleting removes the relation's attachment rows but leaves the repository record and both
    // items.
    ASSERT_TRUE(m_db.DeleteRelation(r));
    EXPECT_FALSE(m_db.GetRelation(r));
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM RelationAttachments;"_s), 0);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM Repository;"_s), 1);
    EXPECT_TRUE(m_db.GetItem(m_a));
    EXPECT_TRUE(m_db.GetItem(m_b));
}

TEST_F(RelationsTest, RecordMergeReplacesNumbersOfZeroOrMoreAndOnlyTheColour)
{
    const int r = m_db.InsertRelation(m_a, 10, m_b, 20, -1, 4, u"n"_s, u"bn"_s, u"d"_s, QString(), QString(),
                                      u"{\"rc\": \"#old\"}"_s);
    // Empty texts and -1 numbers keep the stored values, while "neu" replaces the back name and 0
    // replaces SequenceFrom, so zero counts as a value. Of the given properties only "rc" is taken
    // and "x" is dropped, and "lmd" is stamped.
    ASSERT_TRUE(m_db.UpdateRelationFromRecord(r, QString(), u"neu"_s, QString(), QString(), 0, -1, -1,
                                              u"{\"rc\": \"#new\", \"x\": 1}"_s));
    int level = -1;
    ASSERT_TRUE(m_db.GetRelation(r, nullptr, nullptr, nullptr, nullptr, nullptr, &level));
    EXPECT_EQ(Positions(r), std::make_pair(0, 20));
    EXPECT_EQ(level, 4);
    EXPECT_EQ(Name(r), u"n"_s);
    EXPECT_EQ(BackName(r), u"neu"_s);
    EXPECT_EQ(Description(r), u"d"_s);
    const Json::Value p = RelationProperties(r);
    EXPECT_EQ(p["rc"].asString(), "#new");
    EXPECT_FALSE(p.isMember("x"));
    EXPECT_TRUE(p.isMember("lmd"));
}

TEST_F(RelationsTest, InsertStampsTheRelationAndKeepsAGivenUri)
{
    // The given URI is stored and found again. Insert writes the four stamp keys, with crd equal
    // to lmd.
    const int r = m_db.InsertRelation(m_a, 0, m_b, 0, -1, 0, QString(), QString(), QString(), QString(),
                                      u"urn:r"_s, QString());
    EXPECT_EQ(m_db.FindRelationByURI(u"urn:r"_s), r);
    const Json::Value p = RelationProperties(r);
    for (const char* key : {"cru", "crd", "lmu", "lmd"}) {
        EXPECT_TRUE(p.isMember(key)) << key;
    }
    EXPECT_EQ(p["crd"].asDouble(), p["lmd"].asDouble());
}
