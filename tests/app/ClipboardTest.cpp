// Watching the clipboard: a checksum per content, each new content handed on once, and what was
// there before monitoring began left alone.
#include "TestApp.h"
#include "app/CClipboardMonitor.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ClipboardTest, TheChecksumIsTheArcFormOfCrc16)
{
    EXPECT_EQ(Crc16Arc("123456789"), 0xBB3D);
    EXPECT_EQ(Crc16Arc(""), 0);
    EXPECT_EQ(Crc16Arc("A"), 0x30C0);
}

TEST(ClipboardTest, EachNewContentIsHandedOnOnceAndOldContentNever)
{
    TestApp();
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(u"schon da"_s);
    QStringList archived;
    CClipboardWatch watch(
        clipboard, [](const QMimeData* data) { return data->hasText() || data->hasImage(); },
        [&](const QMimeData* data) { archived.append(data->hasText() ? data->text() : u"Bild"_s); });
    watch.Start();

    // Nothing must happen: give the 300 ms settling timer its chance to fire.
    const auto settle = [] { QTest::qWait(450); };
    clipboard->setText(u"schon da"_s);
    settle();
    EXPECT_TRUE(archived.isEmpty()) << "what was on the clipboard before is not archived";

    clipboard->setText(u"Protokoll"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !archived.isEmpty(); }, 5000));
    clipboard->setText(u"Protokoll"_s);
    settle();
    EXPECT_EQ(archived, QStringList{u"Protokoll"_s}) << "the same text copied twice is archived once";

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    clipboard->setImage(picture);
    EXPECT_TRUE(QTest::qWaitFor([&] { return archived.size() == 2; }, 5000)) << "a new picture is archived";

    watch.Stop();
    clipboard->setText(u"nach dem Ende"_s);
    settle();
    EXPECT_EQ(archived.size(), 2);
}
