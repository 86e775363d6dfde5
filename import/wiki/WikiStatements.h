/*
 * Holds the prepared SQL statements of the wiki import on one CWorkDb, each compiled once when the
 * struct is built and then bound and run again for each row. Besides inserts, it carries the
 * lookups that go with them: findTitle beside insertTitle, findCategory beside insertCategoryName,
 * matchesOf, and sentenceText. The struct therefore cannot be built before the tables these
 * statements name exist.
 */
#pragma once

#include "import/wiki/CWikiImport.h"
#include "import/wiki/CWorkDb.h"

// The prepared inserts of stage one, each reused for every row.
struct CWikiImport::Statements
{
    explicit Statements(CWorkDb& db)
        : insertPage(db.Prepare("INSERT INTO Pages VALUES(?, ?);"))
        , insertTempName(db.Prepare("INSERT OR IGNORE INTO TempPageNames VALUES(?, ?, ?, ?, ?);"))
        , insertName(db.Prepare("INSERT INTO PageNames VALUES(?, ?);"))
        , insertSentence(db.Prepare("INSERT INTO Sentences VALUES(?, ?, ?, ?);"))
        , insertSentenceLink(db.Prepare("INSERT INTO SentenceLinks VALUES(?, ?);"))
        , insertTempLink(db.Prepare("INSERT INTO TempLinks VALUES(?, ?);"))
        , findTitle(db.Prepare("SELECT TitleID FROM Titles WHERE Title=?;"))
        , insertTitle(db.Prepare("INSERT INTO Titles VALUES(?, ?);"))
        , insertLocation(db.Prepare("INSERT OR REPLACE INTO Locations VALUES(?, ?, ?);"))
        , insertCategoryName(db.Prepare("INSERT INTO CategoryNames VALUES(NULL, ?);"))
        , findCategory(db.Prepare("SELECT CategoryID FROM CategoryNames WHERE CategoryName=?;"))
        , insertPageCategory(db.Prepare("INSERT INTO PageCategories VALUES(?, ?);"))
        , insertParentCategory(db.Prepare("INSERT INTO ParentCategories VALUES(?, ?);"))
        , matchesOf(db.Prepare("SELECT Matches FROM MatchingPages WHERE PageID=?;"))
        , sentenceText(db.Prepare("SELECT s.PageID, n.PageName, "
                                  "substr(CAST(p.PageText AS BLOB), s.Start + 1, s.Length) FROM Sentences s "
                                  "JOIN Pages p ON p.PageID=s.PageID JOIN PageNames n ON n.PageID=s.PageID "
                                  "WHERE s.SentenceID=?;"))
    {
    }

    Statement insertPage;
    // OR IGNORE: a row that conflicts with one already stored is dropped without an error.
    Statement insertTempName;
    Statement insertName;
    Statement insertSentence;
    Statement insertSentenceLink;
    Statement insertTempLink;
    Statement findTitle;
    Statement insertTitle;
    // OR REPLACE: a conflicting row replaces the earlier one, so the last location written wins.
    Statement insertLocation;
    // NULL fills the first column, so only the category name is bound.
    Statement insertCategoryName;
    Statement findCategory;
    Statement insertPageCategory;
    Statement insertParentCategory;
    Statement matchesOf;
    // Casting PageText to BLOB makes Start and Length count bytes rather than characters. The +1
    // is needed because SQLite's substr counts from 1, so Start is a 0-based byte offset.
    Statement sentenceText;
};
