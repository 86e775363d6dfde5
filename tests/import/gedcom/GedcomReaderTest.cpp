// The reader: lines, encodings, records and their fields.
#include "GedcomFixture.h"
#include "import/gedcom/CGedcom.h"
#include "import/gedcom/CGedcomFamily.h"
#include "import/gedcom/CGedcomIndividual.h"
#include "import/gedcom/GedcomText.h"

#include <QDir>
#include <QStringEncoder>

using namespace Qt::StringLiterals;
using namespace gedcom;

namespace {

const CGedcomIndividual* PersonOf(const CGedcom& reader, const char* id)
{
    // Returns null for a missing id or for a record of the other kind, so the static_cast is done
    // only on a matching record.
    const CGedcomRecord* record = reader.Records().Find(QString::fromUtf8(id));
    return record && record->RecordKind() == CGedcomRecord::Kind::Individual
               ? static_cast<const CGedcomIndividual*>(record)
               : nullptr;
}

const CGedcomFamily* FamilyOf(const CGedcom& reader, const char* id)
{
    const CGedcomRecord* record = reader.Records().Find(QString::fromUtf8(id));
    return record && record->RecordKind() == CGedcomRecord::Kind::Family
               ? static_cast<const CGedcomFamily*>(record)
               : nullptr;
}

// The NAME of @I1@ after reading `bytes`; "<none>" when there is no such person.
QString NameOfI1(const QByteArray& bytes)
{
    CGedcom reader;
    reader.Parse(bytes);
    const CGedcomIndividual* person = PersonOf(reader, "I1");
    return person ? person->Name() : u"<none>"_s;
}

} // namespace

TEST(GedcomLineTest, SplitsLikeTheScanPattern)
{
    const struct
    {
        const char* name;
        QByteArray line;
        bool read;
        long level;
        const char* tag;
        const char* value;
    } kCases[] = {
        {"plain", "0 HEAD", true, 0, "HEAD", ""},
        {"value keeps inner blanks, loses outer ones", "1 NAME  John  /Smith/  ", true, 1, "NAME",
         "John  /Smith/"},
        {"leading and repeated white space", " \t2   DATE   12 MAR 1850", true, 2, "DATE", "12 MAR 1850"},
        {"no blank after the level", "0HEAD", true, 0, "HEAD", ""},
        {"signed level", "+1 SEX M", true, 1, "SEX", "M"},
        {"negative level", "-1 SEX M", true, -1, "SEX", "M"},
        {"cross-reference tag", "0 @I1@ INDI", true, 0, "@I1@", "INDI"},
        {"no level", "NAME John", false, 0, "", ""},
        {"level only", "1", false, 0, "", ""},
        {"level and blanks", "1   ", false, 0, "", ""},
        {"huge level stays huge", "99999999999999999999999 NAME x", true, 1000000, "NAME", "x"},
        {"a zero byte ends the line", QByteArray("1 NAME Jo\0hn", 12), true, 1, "NAME", "Jo"},
    };

    // SplitLine reads the level the way a scanf "%ld" pattern would. Leading white space and a
    // sign are allowed, and no blank is needed before the tag. A line with a level but no tag is
    // rejected. A level too large for long is limited to 1000000, and a zero byte ends the line.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        long level = 0;
        QByteArrayView tag;
        QByteArrayView value;
        // ASSERT so that the outputs of a rejected line are never compared.
        ASSERT_EQ(SplitLine(c.line, level, tag, value), c.read);
        if (c.read) {
            EXPECT_EQ(level, c.level);
            EXPECT_EQ(tag, QByteArrayView(c.tag));
            EXPECT_EQ(value, QByteArrayView(c.value));
        }
    }
}

TEST(GedcomReaderTest, LineEndsOfEveryKindAndEmptyLinesReadAlike)
{
    // Every kind of line end, including "\n\r" and runs that make empty lines, must give the same
    // record.
    for (const char* end : {"\n", "\r\n", "\r", "\n\r", "\r\n\r\n\n"}) {
        SCOPED_TRACE(end);
        QByteArray text = "0 HEAD|0 @I1@ INDI|1 NAME Jan /Berg/|1 SEX M|1 BIRT|2 DATE 1850|0 TRLR|";
        text.replace('|', end);
        CGedcom reader;
        reader.Parse(text);
        const CGedcomIndividual* person = PersonOf(reader, "I1");
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(person->Name(), u"Jan /Berg/"_s);
        EXPECT_EQ(person->Sex(), u"M"_s);
        // A year-only date is stored as January 1 of that year.
        EXPECT_EQ(person->BirthDate().date, QDate(1850, 1, 1));
    }
}

TEST(GedcomReaderTest, LinesOfMoreThan1024CharactersAreSkipped)
{
    const QByteArray head = "0 @I1@ INDI\n1 NAME kurz\n";
    // "1 NAME " is 7 characters.
    EXPECT_EQ(NameOfI1(head + "1 NAME " + QByteArray(1017, 'a') + '\n'), QString(1017, u'a'));
    EXPECT_EQ(NameOfI1(head + "1 NAME " + QByteArray(1018, 'a') + '\n'), u"kurz"_s);
    // UTF-8 counts characters, not bytes: 1017 two-byte characters still fit.
    QByteArray umlauts;
    for (int i = 0; i < 1017; ++i) {
        umlauts += "\xC3\xA4";
    }
    // 1017 two-byte characters are 2034 bytes but 1024 characters, so the line is still read.
    EXPECT_EQ(NameOfI1(head + "1 NAME " + umlauts + '\n'), QString(1017, u'ä'));
    EXPECT_EQ(NameOfI1(head + "1 NAME " + umlauts + "\xC3\xA4\n"), u"kurz"_s);
}

TEST(GedcomReaderTest, EncodingsAreRecognised)
{
    // "CHAR X" declares nothing known, so the encoding must come from the bytes themselves. The
    // lines end in CR only.
    const QString text = u"0 HEAD\r1 CHAR X\r0 @I1@ INDI\r1 NAME Jörg /Müller/ Ω\r"_s;
    const QString latin = u"0 HEAD\n0 @I1@ INDI\n1 NAME Jörg /Müller/ €\n"_s;
    auto encode = [](const QString& s, QStringConverter::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding,
                               bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(s));
    };
    // toLatin1 turns the euro sign, which is not in Latin-1, into '?'. The replace then puts the
    // Windows-1252 byte for the euro sign there.
    QByteArray cp1252 = latin.toLatin1();
    cp1252.replace('?', '\x80');

    const struct
    {
        const char* name;
        QByteArray bytes;
        CGedcom::Encoding encoding;
        QString expected;
    } kCases[] = {
        {"UTF-8", text.toUtf8(), CGedcom::Encoding::Utf8, u"Jörg /Müller/ Ω"_s},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + text.toUtf8(), CGedcom::Encoding::Utf8,
         u"Jörg /Müller/ Ω"_s},
        {"Windows-1252", cp1252, CGedcom::Encoding::Ansi, u"Jörg /Müller/ €"_s},
        {"UTF-16LE with byte-order mark", encode(text, QStringConverter::Utf16LE, true),
         CGedcom::Encoding::Utf16LE, u"Jörg /Müller/ Ω"_s},
        {"UTF-16BE with byte-order mark", encode(text, QStringConverter::Utf16BE, true),
         CGedcom::Encoding::Utf16BE, u"Jörg /Müller/ Ω"_s},
        {"UTF-16LE without byte-order mark", encode(text, QStringConverter::Utf16LE, false),
         CGedcom::Encoding::Utf16LE, u"Jörg /Müller/ Ω"_s},
        {"UTF-16BE without byte-order mark", encode(text, QStringConverter::Utf16BE, false),
         CGedcom::Encoding::Utf16BE, u"Jörg /Müller/ Ω"_s},
        {"UTF-16 cut in the middle of a character", encode(text, QStringConverter::Utf16LE, true) + 'x',
         CGedcom::Encoding::Utf16LE, u"Jörg /Müller/ Ω"_s},
        // ANSEL when the header declares it: accents come before their letter and are composed.
        {"umlauts and acute",
         "0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n1 NAME J\xE8org /M\xE8uller/ \xE2"
         "e\n",
         CGedcom::Encoding::Ansel, u"Jörg /Müller/ é"_s},
        {"special letters", "0 HEAD\r\n1 CHAR ansel\r\n0 @I1@ INDI\r\n1 NAME \xA1od\xB8z \xCF \xA5\r\n",
         CGedcom::Encoding::Ansel, u"Łodız ß Æ"_s},
        {"two accents on one letter",
         "0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n1 NAME \xF2\xE3"
         "a\n",
         CGedcom::Encoding::Ansel, u"ậ"_s},
        {"an accent at the line end stays on its line", "0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n1 NAME Ab\xE2\n",
         CGedcom::Encoding::Ansel, u"Ab\u0301"_s},
        {"a byte ANSEL leaves free reads as Windows-1252",
         "0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n1 NAME x\x80\n", CGedcom::Encoding::Ansel, u"x€"_s},
        {"CHAR ANSEL outside the header is not a declaration",
         "0 HEAD\n0 @I1@ INDI\n1 CHAR ANSEL\n1 NAME J\xF6rg\n", CGedcom::Encoding::Ansi, u"Jörg"_s},
    };

    // The detected encoding and the decoded name are checked together. UTF-16 is detected without
    // a byte-order mark, and a trailing odd byte does not spoil the text before it. ANSEL is used
    // only when a HEAD line declares it.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CGedcom reader;
        reader.Parse(c.bytes);
        EXPECT_EQ(reader.DetectedEncoding(), c.encoding);
        const CGedcomIndividual* person = PersonOf(reader, "I1");
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(person->Name(), c.expected);
    }
}

TEST(GedcomReaderTest, LevelZeroLinesStartOrEndRecords)
{
    CGedcom reader;
    // Only level-0 lines of the form "@id@ INDI" or "@id@ FAM", with tags in any case and no extra
    // value, start a record. A NOTE record, "@@", an id without "@" and "INDI extra" do not.
    reader.Parse("0 @I1@ INDI\n1 NAME Eins\n"
                 "0 @N1@ NOTE Notiz\n1 NAME verloren\n"
                 "0 @@ INDI\n1 NAME ohne Kennung\n"
                 "0 I2 INDI\n1 NAME ohne Klammeraffen\n"
                 "0 @I3@ indi\n1 name Drei\n"
                 "0 @F1@ Fam\n1 HUSB @I1@\n"
                 "0 @I4@ INDI extra\n1 NAME kein Datensatz\n"
                 "0 @I1@ INDI\n1 SEX F\n");
    // The later @I1@ replaces the earlier one in its place.
    ASSERT_EQ(reader.Records().Records().size(), 3u);
    EXPECT_EQ(reader.Records().Records()[0]->Id(), u"I1"_s);
    // The second @I1@ holds only SEX F. It replaces the first one entirely, so the name is empty,
    // but the record keeps position 0.
    EXPECT_EQ(PersonOf(reader, "I1")->Name(), QString());
    EXPECT_EQ(PersonOf(reader, "I1")->Sex(), u"F"_s);
    EXPECT_EQ(PersonOf(reader, "I3")->Name(), u"Drei"_s);
    ASSERT_NE(FamilyOf(reader, "F1"), nullptr);
    EXPECT_EQ(FamilyOf(reader, "F1")->Husband(), u"I1"_s);
    EXPECT_EQ(reader.Records().Count(CGedcomRecord::Kind::Individual), 2);
}

TEST(GedcomReaderTest, IndividualTakesItsTagsInAnyCase)
{
    CGedcom reader;
    // The lines mix upper- and lower-case tags.
    reader.Parse("0 @I1@ INDI\n"
                 "1 name Johann /Schmidt/\n2 givn Johann\n2 SURN Schmidt\n"
                 "1 SEX m\n"
                 "1 BIRT\n2 DATE 12 MAR 1850\n2 PLAC Berlin,Preußen\n3 DATE 1 JAN 1900\n"
                 "1 DEAT\n2 date 1900\n2 plac Wien\n"
                 "1 BURI\n2 DATE 1901\n2 PLAC Wien,Zentralfriedhof\n"
                 "1 NOTE Erste Zei\n2 CONC le\n2 CONT zweite\n2 CONT\n2 CONC Zeile\n"
                 "1 NOTE @N1@\n"
                 "1 OCCU Bäcker\n2 DATE 1880\n2 PLAC Graz\n");
    const CGedcomIndividual* person = PersonOf(reader, "I1");
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->Name(), u"Johann /Schmidt/"_s);
    EXPECT_TRUE(person->IsMan());
    EXPECT_EQ(person->BirthDate().date, QDate(1850, 3, 12));
    // The comma in PLAC gets a blank after it. The level-3 DATE under PLAC does not change the
    // birth date.
    EXPECT_EQ(person->BirthPlace(), u"Berlin, Preußen"_s);
    EXPECT_EQ(person->DeathDate().date, QDate(1900, 1, 1));
    EXPECT_TRUE(person->DeathDate().yearOnly);
    EXPECT_EQ(person->DeathPlace(), u"Wien"_s);
    EXPECT_EQ(person->BurialPlace(), u"Wien, Zentralfriedhof"_s);
    // A note that points elsewhere keeps the text before it.
    EXPECT_EQ(person->Note(), u"Erste Zeile zweite Zeile"_s);
}

TEST(GedcomReaderTest, StrayLevelTwoLineTakesNoParentFromTheRecordBefore)
{
    CGedcom reader;
    // The level-2 lines of I2 follow a level-0 line directly, so they have no event to belong to.
    // They must not fall under I1's BIRT either.
    reader.Parse("0 @I1@ INDI\n1 BIRT\n2 DATE 1850\n0 @I2@ INDI\n2 DATE 1860\n2 PLAC Rom\n");
    EXPECT_TRUE(PersonOf(reader, "I1")->BirthDate().IsValid());
    EXPECT_FALSE(PersonOf(reader, "I2")->BirthDate().IsValid());
    EXPECT_EQ(PersonOf(reader, "I2")->BirthPlace(), QString());
}

TEST(GedcomReaderTest, FamilyTakesSpousesChildrenAndEvents)
{
    CGedcom reader;
    // "WIFE I2" lacks the "@" marks and gives no wife. "CHIL @@" is dropped, while the repeated I3
    // is kept.
    reader.Parse("0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE I2\n1 CHIL @I3@\n1 CHIL @@\n1 CHIL @I4@\n1 CHIL @I3@\n"
                 "1 MARR\n2 DATE BET 1870 AND 1875\n2 PLAC Linz,Österreich\n"
                 "1 DIV Y\n2 DATE MAR 1890\n"
                 "1 NOTE Nachtrag\n2 CONT mehr\n");
    const CGedcomFamily* family = FamilyOf(reader, "F1");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->Husband(), u"I1"_s);
    EXPECT_EQ(family->Wife(), QString());
    EXPECT_EQ(family->Children(), (QStringList{u"I3"_s, u"I4"_s, u"I3"_s}));
    EXPECT_TRUE(family->Married());
    // A BET ... AND range takes its first date.
    EXPECT_EQ(family->MarriageDate().date, QDate(1870, 1, 1));
    EXPECT_EQ(family->MarriagePlace(), u"Linz, Österreich"_s);
    EXPECT_TRUE(family->Divorced());
    EXPECT_TRUE(family->DivorceDate().monthAndYear);
    EXPECT_EQ(family->Note(), u"Nachtrag mehr"_s);
}

TEST(GedcomReaderTest, EventValuesSayWhetherTheEventHappened)
{
    const struct
    {
        const char* lines;
        bool married;
        bool divorced;
    } kCases[] = {
        {"1 MARR\n", true, false},          {"1 MARR Y\n", true, false},         {"1 MARR N\n", false, false},
        {"1 MARR n\n", false, false},       {"1 MARR @S1@\n", false, false},     {"1 MARB\n", true, false},
        {"1 MARC\n1 MARL\n", true, false},  {"1 MARR\n1 MARR N\n", true, false}, {"1 ANUL\n", false, true},
        {"1 DIVF\n", false, true},          {"1 MARS Y\n", false, true},         {"1 DIV N\n", false, false},
        {"1 ENGA\n1 EVEN\n", false, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        CGedcom reader;
        reader.Parse("0 @F1@ FAM\n" + QByteArray(c.lines));
        EXPECT_EQ(FamilyOf(reader, "F1")->Married(), c.married);
        EXPECT_EQ(FamilyOf(reader, "F1")->Divorced(), c.divorced);
    }
}

TEST(GedcomTextTest, DatesReadAsTheirForm)
{
    const struct
    {
        const char* value;
        QDate date;
        bool yearOnly;
        bool monthAndYear;
    } kCases[] = {
        {"1850", QDate(1850, 1, 1), true, false},
        {"MAR 1850", QDate(1850, 3, 1), false, true},
        {"12 MAR 1850", QDate(1850, 3, 12), false, false},
        {"12 mar 1850", QDate(1850, 3, 12), false, false},
        {"12 March 1850", QDate(1850, 3, 12), false, false},
        {"01 SEP 1712", QDate(1712, 9, 1), false, false},
        {"BEF 1850", QDate(1850, 1, 1), true, false},
        {"aft 12 MAR 1850", QDate(1850, 3, 12), false, false},
        {"BET 1850 AND 1855", QDate(1850, 1, 1), true, false},
        {"bet 1850 and 1855", QDate(1850, 1, 1), true, false},
        {"BET MAR 1850 AND 1855", QDate(1850, 3, 1), false, true},
        {"BET 1850", QDate(1850, 1, 1), true, false},
        {"12  MAR   1850", QDate(1850, 3, 12), false, false},
        {"MAR  1850", QDate(1850, 3, 1), false, true},
        {"ABT 1850", QDate(), false, true},
        {"EST 1850", QDate(), false, true},
        {"31 FEB 1850", QDate(), false, false},
        {"FROM 1850 TO 1860", QDate(), false, false},
        {"1850/51", QDate(), true, false},
        {"0050", QDate(), true, false},
        {"12 MRZ 1850", QDate(), false, false},
        {"", QDate(), true, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        const GedcomDate date = ReadDate(QString::fromUtf8(c.value));
        EXPECT_EQ(date.date, c.date);
        // Validity must follow the QDate alone, whatever the flags say.
        EXPECT_EQ(date.IsValid(), c.date.isValid());
        EXPECT_EQ(date.yearOnly, c.yearOnly);
        EXPECT_EQ(date.monthAndYear, c.monthAndYear);
    }
}

TEST(GedcomTextTest, DatesAreWrittenWithTheLocaleMonthNames)
{
    const DescriptionTexts german = DescriptionTexts::Load(GermanLocale());
    const DescriptionTexts english = DescriptionTexts::Load(QLocale(QLocale::English, QLocale::UnitedStates));
    // A year alone is written as it is, and a month with its name. A full date becomes "day. month
    // year" in both locales. An unreadable date gives an empty text.
    EXPECT_EQ(FormatDate(ReadDate(u"1850"_s), german), u"1850"_s);
    EXPECT_EQ(FormatDate(ReadDate(u"MAR 1850"_s), german), u"März 1850"_s);
    EXPECT_EQ(FormatDate(ReadDate(u"01 MAR 1850"_s), german), u"1. März 1850"_s);
    EXPECT_EQ(FormatDate(ReadDate(u"01 MAR 1850"_s), english), u"1. March 1850"_s);
    EXPECT_EQ(FormatDate(ReadDate(u"ABT 1850"_s), german), QString());
}

TEST(GedcomTextTest, CommasOfPlacesGetABlank)
{
    const struct
    {
        const char* place;
        const char* expected;
    } kCases[] = {
        {"Berlin,Germany", "Berlin, Germany"},
        {"Berlin, Germany", "Berlin, Germany"},
        {"a,b,c", "a, b, c"},
        {"Ende,", "Ende,"},
        {",,x", ", ,x"},
        {"", ""},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.place);
        EXPECT_EQ(NormalisePlace(QString::fromUtf8(c.place)), QString::fromUtf8(c.expected));
    }
}

TEST(GedcomTextTest, DisplayNamesLoseSlashesUnderscoresAndDoubleBlanks)
{
    const struct
    {
        const char* lines;
        const char* expected;
    } kCases[] = {
        {"1 NAME Johann /Schmidt/\n", "Johann Schmidt"},
        {"1 NAME /Potter/\n", "Potter"},
        {"1 NAME Anna_Maria /Huber/\n", "Anna Maria Huber"},
        {"1 NAME A    B\n", "A B"},
        {"1 NAME\n2 GIVN Hans\n2 SURN Meier\n", "Hans Meier"},
        {"2 SURN Meier\n", "Meier"},
        {"1 SEX M\n", ""},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        CGedcom reader;
        reader.Parse("0 @I1@ INDI\n" + QByteArray(c.lines));
        EXPECT_EQ(PersonOf(reader, "I1")->DisplayName(), QString::fromUtf8(c.expected));
    }
}

TEST(GedcomTextTest, DescriptionsListEventsAndEscapeImportedText)
{
    const DescriptionTexts texts = DescriptionTexts::Load(GermanLocale());

    const struct
    {
        const char* lines;
        const char* expected;
    } kCases[] = {
        {"0 @I1@ INDI\n1 BIRT\n2 DATE 1850\n", "<html><b>Geboren</b> 1850</html>"},
        {"0 @I1@ INDI\n1 BIRT\n2 DATE MAR 1850\n", "<html><b>Geboren</b> März 1850</html>"},
        {"0 @I1@ INDI\n1 BIRT\n2 DATE 12 MAR 1850\n2 PLAC Berlin,Germany\n",
         "<html><b>Geboren</b> am 12. März 1850 in Berlin, Germany</html>"},
        {"0 @I1@ INDI\n1 BIRT\n2 DATE ABT 1850\n", ""},
        {"0 @I1@ INDI\n1 DEAT\n2 PLAC Wien\n", "<html><b>Gestorben</b> in Wien</html>"},
        {"0 @I1@ INDI\n1 BIRT\n2 DATE 1850\n1 DEAT\n2 DATE 3 MAY 1900\n2 PLAC Wien\n1 BURI\n2 PLAC Wien\n"
         "1 NOTE Bäcker\n",
         "<html><b>Geboren</b> 1850<br><b>Gestorben</b> am 3. Mai 1900 in Wien<br><b>Begraben</b> in "
         "Wien<br>Bäcker</html>"},
        {"0 @I1@ INDI\n1 BURI\n2 PLAC <i>Gruft</i>\n1 NOTE a < b & c\n2 CONT <script>x</script>\n",
         "<html><b>Begraben</b> in &lt;i&gt;Gruft&lt;/i&gt;<br>a &lt; b &amp; c "
         "&lt;script&gt;x&lt;/script&gt;</html>"},
        {"0 @F1@ FAM\n1 MARR\n", "<html><b>Heirat</b></html>"},
        {"0 @F1@ FAM\n1 MARR N\n", ""},
        {"0 @F1@ FAM\n1 MARR N\n2 PLAC Graz\n", "<html><b>Heirat</b> in Graz</html>"},
        {"0 @F1@ FAM\n1 MARR\n2 DATE BET 1978 AND 1979\n1 DIV\n2 DATE 2 JAN 1990\n2 PLAC Linz\n1 NOTE "
         "\"&\"\n",
         "<html><b>Heirat</b> 1978<br><b>Scheidung</b> am 2. Januar 1990 in "
         "Linz<br>&quot;&amp;&quot;</html>"},
        {"0 @F1@ FAM\n1 HUSB @I1@\n", ""},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        CGedcom reader;
        reader.Parse(c.lines);
        // Each case holds exactly one record, so index 0 is the record under test.
        ASSERT_EQ(reader.Records().Records().size(), 1u);
        EXPECT_EQ(reader.Records().Records()[0]->Description(texts), QString::fromUtf8(c.expected));
    }
}

namespace {

// What the import takes of a record, as one line of text.
QString Summary(const CGedcomRecord& record, const DescriptionTexts& texts)
{
    // The line covers the id, description, display name and sex of a person, or the spouses and
    // children of a family, so two readings compare as plain strings.
    QString line = record.Id() + u' ' + record.Description(texts);
    if (record.RecordKind() == CGedcomRecord::Kind::Individual) {
        const auto& person = static_cast<const CGedcomIndividual&>(record);
        return line + u" | "_s + person.DisplayName() + u" | "_s + person.Sex();
    }
    const auto& family = static_cast<const CGedcomFamily&>(record);
    return line + u" | "_s + family.Husband() + u" + "_s + family.Wife() + u" > "_s +
           family.Children().join(u',');
}

} // namespace

// The import reads records one by one while it writes them: numbered and streamed, they must be
// the records the whole-file reading keeps, in its order, whenever no identifier comes twice.
TEST(GedcomReaderTest, StreamedRecordsAreTheRecordsOfTheWholeFile)
{
    const DescriptionTexts texts = DescriptionTexts::Load(GermanLocale());
    // The hand-made inputs cover the cases where streaming could differ: families before people,
    // stray or signed levels, lines after TRLR, a missing last line end, an overlong level-0 line,
    // repeated ids and empty input. All shared files are added after them.
    QList<std::pair<QString, QByteArray>> inputs = {
        {u"families before people, stray and signed levels"_s,
         "0 @F1@ FAM\n1 HUSB @I2@\n1 CHIL @I1@\n 0 @I1@ INDI\n1 NAME Eins\n2 DATE 1850\n+0 @I2@ INDI\n"
         "1 NAME Zwei\n1 BIRT\n2 DATE 1 MAR 1850\n0 TRLR\n1 NAME nach dem Ende\n"},
        {u"the last record without a line end, CR only"_s,
         "0 HEAD\r0 @I1@ INDI\r1 SEX F\r0 @F1@ FAM\r1 MARR"},
        {u"a level-0 line too long to read"_s,
         "0 @I1@ INDI\n1 NAME Eins\n0 @I2@ INDI" + QByteArray(1100, ' ') + "\n1 NAME Zwei\n"},
        {u"the same identifier twice"_s, "0 @I1@ INDI\n1 NAME A\n0 @F1@ FAM\n0 @I1@ INDI\n1 NAME B\n"},
        {u"a person and a family under one identifier"_s, "0 @X1@ INDI\n1 NAME A\n0 @X1@ FAM\n1 HUSB @I1@\n"},
        {u"nothing"_s, ""},
    };
    for (const QString& file : QDir(SharedGedcomDir()).entryList({u"*.ged"_s}, QDir::Files, QDir::Name)) {
        inputs.append({file, ReadBytes(SharedGedcomDir() + u'/' + file)});
    }
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name.toStdString());
        CGedcom whole;
        whole.Parse(bytes);
        QStringList expected;
        QHash<QString, int> expectedPlaces;
        for (const auto& record : whole.Records().Records()) {
            // The whole-file reading keeps one record per id, so each id maps to its index in that
            // list.
            expectedPlaces.insert(record->Id(), static_cast<int>(expected.size()));
            expected << Summary(*record, texts);
        }
        CGedcom streaming;
        const CGedcom::Lines lines = streaming.Decode(bytes);
        EXPECT_EQ(streaming.DetectedEncoding(), whole.DetectedEncoding());
        // `replaced` starts as true so the test shows that RecordPlaces resets it when no id
        // repeats.
        bool replaced = true;
        EXPECT_EQ(CGedcom::RecordPlaces(lines, replaced), expectedPlaces);
        QStringList streamed;
        ASSERT_TRUE(CGedcom::StreamRecords(lines, [&](std::unique_ptr<CGedcomRecord> record) {
            streamed << Summary(*record, texts);
            return true;
        }));
        // Streamed, a replaced record comes once per definition.
        EXPECT_EQ(replaced, streamed.size() != expected.size());
        if (!replaced) {
            // Without a repeated id, the streamed records must match the whole-file records one
            // for one and in the same order.
            EXPECT_EQ(streamed, expected);
        }
    }
}

TEST(GedcomReaderTest, StreamingStopsWhenTheTakerSaysSo)
{
    CGedcom reader;
    const CGedcom::Lines lines = reader.Decode("0 @I1@ INDI\n0 @I2@ INDI\n0 @I3@ INDI\n");
    QStringList taken;
    // The taker returns false after the second record, so I3 is never delivered, and StreamRecords
    // reports that it was stopped.
    EXPECT_FALSE(CGedcom::StreamRecords(lines, [&](std::unique_ptr<CGedcomRecord> record) {
        taken << record->Id();
        return taken.size() < 2;
    }));
    EXPECT_EQ(taken, (QStringList{u"I1"_s, u"I2"_s}));
}
