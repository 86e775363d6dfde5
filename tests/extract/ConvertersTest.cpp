/*
 * Checks how legacy formats reach text through external converter programs. Two tests run real
 * system converters through the extract helper and skip when a program or module is missing; the
 * other two drive CExternalConverter::Run with generated shell scripts to pin down what a
 * converter receives and when its output is accepted. The scripts are written into temporary
 * folders that are removed at the end of each test.
 */
#include "extract/CExternalConverter.h"
#include "extract/CExtractClient.h"
#include "tests/extract/ExtractFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Only /usr/bin is searched, not the caller's PATH; the result is empty when the program is not
// there.
QString SystemProgram(const QString& name) { return QStandardPaths::findExecutable(name, {u"/usr/bin"_s}); }

// A shell script standing in for a converter: only its behaviour towards the program matters.
QString WriteScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write("#!/bin/sh\n" + body);
    file.close();
    // The permissions are set after closing, owner-only with execute, so the program can start the
    // script directly.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// Legacy documents go through the helper, whose write restriction must still let the converters run and
// discard their messages.
TEST(LegacyConverters, WordDocumentIsReadThroughTheHelper)
{
    if (SystemProgram(u"antiword"_s).isEmpty() && SystemProgram(u"catdoc"_s).isEmpty()) {
        GTEST_SKIP() << "neither antiword nor catdoc is installed";
    }
    // The helper's path comes from the build through TRELVANE_EXTRACT_HELPER_PATH.
    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH));
    const ExtractResult result = client.Extract({SharedFile(u"doc/raw_text.doc"_s)});
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    QFile expected(SharedFile(u"doc/raw_text.txt"_s));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    // Converters lay out white space in their own way, so only the remaining characters are
    // compared.
    EXPECT_EQ(WithoutWhiteSpace(result.text), WithoutWhiteSpace(QString::fromUtf8(expected.readAll())));
}

// A spreadsheet in the old binary format, written by Debian's own xlwt, read through xls2csv.
TEST(LegacyConverters, SpreadsheetIsReadThroughXls2csv)
{
    const QString python = SystemProgram(u"python3"_s);
    if (SystemProgram(u"xls2csv"_s).isEmpty() || python.isEmpty()) {
        GTEST_SKIP() << "xls2csv or python3 is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file name contains spaces, so the converter only finds the file if the name arrives as
    // one argument.
    const QString sheet = dir.filePath(u"Tabelle mit Leerzeichen.xls"_s);
    QProcess writer;
    // The Python source runs with -c and receives the sheet path as sys.argv[1].
    writer.start(python, {u"-c"_s,
                          u"import sys, xlwt\n"
                          "book = xlwt.Workbook(encoding='utf-8')\n"
                          "s = book.add_sheet('Blatt')\n"
                          "s.write(0, 0, 'Zelle')\n"
                          "s.write(0, 1, 'Gr\u00f6\u00dfe')\n"
                          "s.write(1, 0, 42)\n"
                          "book.save(sys.argv[1])\n"_s,
                          sheet});
    // The writer gets at most 60 seconds.
    ASSERT_TRUE(writer.waitForFinished(60000));
    // A non-zero exit of the writer is taken as the xlwt module being absent, so the test is
    // skipped rather than failed.
    if (writer.exitCode() != 0) {
        GTEST_SKIP() << "python3-xlwt is not installed";
    }
    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH));
    const ExtractResult result = client.Extract({sheet});
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_FALSE(result.isPicture);
    EXPECT_TRUE(result.text.contains(u"Zelle"_s)) << result.text.toStdString();
    EXPECT_TRUE(result.text.contains(u"Gr\u00f6\u00dfe"_s)) << result.text.toStdString();
    EXPECT_TRUE(result.text.contains(u"42"_s));
}

// What a converter sees of the program: its arguments one by one (no shell to split or expand them),
// a closed stdin, an environment of its own, the private folder as its working folder.
TEST(LegacyConverters, ConverterGetsArgumentsCleanEnvironmentClosedInputAndPrivateFolder)
{
    QTemporaryDir dir;
    QTemporaryDir work;
    ASSERT_TRUE(dir.isValid() && work.isValid());
    // The script prints each argument on its own line, whether stdin yields a line, and its
    // working folder, HOME, PATH and the canary variable.
    const QString script = WriteScript(dir, u"fake-converter"_s,
                                       "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                                       "if read line; then echo stdin:open; else echo stdin:closed; fi\n"
                                       "echo \"pwd:$(pwd)\"\n"
                                       "echo \"home:$HOME\"\n"
                                       "echo \"path:$PATH\"\n"
                                       "echo \"canary:${TRELVANE_TEST_CANARY:-none}\"\n");
    ASSERT_FALSE(script.isEmpty());
    // The canary is set in this process only for the run and cleared before any assertion, so a
    // failing check cannot leave it set.
    qputenv("TRELVANE_TEST_CANARY", "leaked");
    // Shell metacharacters: if any argument passed through a shell, a file named pwned would
    // appear or the arguments would be split or expanded.
    const QStringList arguments = {u"/tmp/a b; touch pwned"_s, u"$(touch pwned)"_s, u"*"_s, u"-"_s};
    QByteArray output;
    const bool ok = CExternalConverter::Run(script, arguments, work.path(), 4096, &output);
    qunsetenv("TRELVANE_TEST_CANARY");
    ASSERT_TRUE(ok);
    QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected = {u"arg:/tmp/a b; touch pwned"_s,
                                  u"arg:$(touch pwned)"_s,
                                  u"arg:*"_s,
                                  u"arg:-"_s,
                                  u"stdin:closed"_s,
                                  u"pwd:"_s + QDir(work.path()).canonicalPath(),
                                  u"home:"_s + work.path(),
                                  u"path:/usr/bin:/bin"_s,
                                  u"canary:none"_s};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(QFile::exists(QDir(work.path()).filePath(u"pwned"_s)));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(u"pwned"_s)));
}

// The output counts only when the converter ends well and within the limit; a flood of errors on
// stderr neither blocks it nor reaches the text.
TEST(LegacyConverters, OutputCountsOnlyFromAConverterThatEndsWellWithinTheLimit)
{
    const struct
    {
        const char* name;
        QByteArray body;
        qint64 maxBytes;
        bool ok;
        QByteArray output;
    } kCases[] = {
        {"plain", "echo Text\n", 100, true, "Text\n"},
        {"errors on stderr",
         "i=0; while [ $i -lt 2000 ]; do echo Fehlerzeile >&2; i=$((i+1)); done; echo Text\n", 100, true,
         "Text\n"},
        {"fails", "echo halb; exit 3\n", 100, false, {}},
        {"writes too much",
         "i=0; while [ $i -lt 200 ]; do echo 0123456789; i=$((i+1)); done\n",
         100,
         false,
         {}},
        {"killed by a signal", "echo halb; kill -9 $$\n", 100, false, {}},
    };

    QTemporaryDir dir;
    QTemporaryDir work;
    ASSERT_TRUE(dir.isValid() && work.isValid());
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new name for each case keeps one script from replacing another.
        const QString script = WriteScript(dir, u"converter%1"_s.arg(n++), c.body);
        QByteArray output;
        EXPECT_EQ(CExternalConverter::Run(script, {}, work.path(), c.maxBytes, &output), c.ok);
        // Output is compared only on success; for failures only the return value matters.
        if (c.ok) {
            EXPECT_EQ(output, c.output);
        }
    }
}
