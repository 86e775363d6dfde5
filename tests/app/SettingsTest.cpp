// The settings the program keeps between runs: integer lists, the window placement and the
// start-up guard against a knowledge base that made the last run fail.
#include "app/AppSettings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace appsettings;

// ReadIntList takes the stored list only when it holds exactly as many integers as the defaults,
// four here, and each one parses. Otherwise it returns all the defaults and never a mix of stored
// and default values.
TEST(SettingsTest, AnIntegerListIsTakenWholeOrNotAtAll)
{
    // An INI file in a temporary folder, separate from the settings that TestApp sets up.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"s.ini"_s), QSettings::IniFormat);
    const QList<int> defaults{1134, 1134, 1134, 1134};

    const struct
    {
        const char* name;
        QVariant stored;
        QList<int> expected;
    } kCases[] = {
        {"four numbers", u"10,20,30,40"_s, {10, 20, 30, 40}},
        {"negative numbers", u"-1,0,7,2"_s, {-1, 0, 7, 2}},
        {"three numbers keep every default", u"10,20,30"_s, defaults},
        {"five numbers", u"1,2,3,4,5"_s, defaults},
        {"an empty place", u"1,,3,4"_s, defaults},
        {"not a number", u"1,2,x,4"_s, defaults},
        {"empty", u""_s, defaults},
        {"missing", QVariant(), defaults},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // An invalid QVariant marks the case of a key that is missing; the key is removed so that
        // an earlier case's value cannot leak into it.
        if (c.stored.isValid()) {
            settings.setValue(u"PageSetup/Margin"_s, c.stored);
        } else {
            settings.remove(u"PageSetup/Margin"_s);
        }
        EXPECT_EQ(ReadIntList(settings, u"PageSetup"_s, u"Margin"_s, defaults), c.expected);
    }
    // WriteIntList joins the numbers with commas and keeps their signs, giving "125,-3".
    WriteIntList(settings, u"ImportRecord"_s, u"ThumbnailSize"_s, {125, -3});
    EXPECT_EQ(settings.value(u"ImportRecord/ThumbnailSize"_s).toString(), u"125,-3"_s);
}

TEST(SettingsTest, AWindowPlacementIsTenNumbers)
{
    WindowPlacement placement;
    placement.flags = 0;
    placement.showCommand = WindowPlacement::kShowNormal;
    placement.normal = QRect(10, 20, 800, 600);
    // The ten numbers are the flags, the show command, four zeros, and then the normal rectangle
    // as left, top, x plus width and y plus height. For the rectangle 10, 20, 800 by 600 that
    // gives 10, 20, 810, 620.
    EXPECT_EQ(placement.ToText(), u"0,1,0,0,0,0,10,20,810,620"_s);

    WindowPlacement read;
    ASSERT_TRUE(read.FromText(placement.ToText()));
    EXPECT_EQ(read.normal, placement.normal);
    EXPECT_FALSE(read.IsMaximized());

    WindowPlacement untouched;
    // Nine numbers do not parse. FromText returns false and leaves the placement as it was, and a
    // default placement reports itself as maximised.
    EXPECT_FALSE(untouched.FromText(u"0,1,0,0,0,0,10,20,810"_s));
    EXPECT_TRUE(untouched.IsMaximized())
        << "a placement that does not parse is ignored: the window opens maximised";
}

TEST(SettingsTest, TheStartOpensTheLastKnowledgeBaseOnlyAfterASuccessfulRun)
{
    const QString sample = u"/home/u/Dokumente/Trelvane/Beispiel.kdb"_s;

    const struct
    {
        const char* name;
        StartupGuard guard;
        bool sampleExists;
        QString expected;
    } kCases[] = {
        {"first start with the sample", {QString(), 0, 0}, true, sample},
        {"first start without the sample", {QString(), 0, 0}, false, QString()},
        {"last run ended normally", {u"/k/a.kdb"_s, 1, 1}, true, u"/k/a.kdb"_s},
        {"crashed while opening", {u"/k/a.kdb"_s, 0, 1}, true, QString()},
        {"did not end normally", {u"/k/a.kdb"_s, 1, 0}, true, QString()},
        {"crashed and did not end", {u"/k/a.kdb"_s, 0, 0}, false, QString()},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseStartupFile(c.guard, sample, c.sampleExists), c.expected);
    }
}

TEST(SettingsTest, TheFileNameFollowsTheChosenFilter)
{
    const struct
    {
        const char* name;
        QString typed;
        QString extension;
        QString expected;
    } kCases[] = {
        {"extension replaced", u"Wissen.kdb"_s, u"csv"_s, u"Wissen.csv"_s},
        {"extension added", u"Wissen"_s, u"kdb"_s, u"Wissen.kdb"_s},
        {"filter without extension removes it", u"Wissen.kdb"_s, QString(), u"Wissen"_s},
        {"only the last extension", u"Team.2024.kdb"_s, u"csv"_s, u"Team.2024.csv"_s},
        {"a leading dot is part of the name", u".kdb"_s, u"csv"_s, u".kdb.csv"_s},
        {"nothing typed", QString(), u"kdb"_s, QString()},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameForFilter(c.typed, c.extension), c.expected);
    }
}
