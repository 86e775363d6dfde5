/*
 * Reads PDFs with poppler-cpp. Load opens the file and rejects locked documents. Render scales a
 * page into a box and copies the rendered buffer into a QImage. Read walks the pages, collects
 * each page's text with a form feed after it, and renders page one when asked.
 */
#include "extract/CPdfReader.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

namespace {

std::unique_ptr<poppler::document> Load(const QString& path)
{
    // QFile::encodeName gives the path in the local file-name encoding that poppler expects.
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!doc || doc->is_locked()) {
        return nullptr;
    }
    return doc;
}

QImage Render(const poppler::page& page, QSize box)
{
    const poppler::rectf rect = page.page_rect();
    if (rect.width() <= 0 || rect.height() <= 0 || box.isEmpty()) {
        return {};
    }
    // The scale fits the whole page in the box. A 612 by 792 point page in a 300 by 300 box scales
    // by 300/792, about 0.379, so it is drawn at about 27 dpi.
    const double scale = std::min(box.width() / rect.width(), box.height() / rect.height());
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image image = renderer.render_page(&page, 72.0 * scale, 72.0 * scale);
    if (!image.is_valid()) {
        return {};
    }
    // This QImage wraps poppler's buffer without copying it. convertToFormat makes the copy that
    // outlives image.
    const QImage view(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(),
                      image.bytes_per_row(), QImage::Format_ARGB32);
    return view.convertToFormat(QImage::Format_RGB32);
}

void SilencePoppler()
{
    // An empty handler keeps poppler's debug and error messages off the output.
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
}

} // namespace

CPdfReader::Outcome CPdfReader::Read(const QString& path, qint64 maxChars, QSize pageBox, QString* text,
                                     QImage* page1)
{
    SilencePoppler();
    const std::unique_ptr<poppler::document> doc = Load(path);
    if (!doc) {
        return Outcome::Unreadable;
    }
    text->clear();
    const int pages = doc->pages();
    // Pages stop being read once the text reaches maxChars. The truncation below cuts off whatever
    // the last page added beyond the limit.
    for (int i = 0; i < pages && text->size() < maxChars; ++i) {
        const std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) {
            continue;
        }
        if (i == 0 && page1) {
            *page1 = Render(*page, pageBox);
        }
        const poppler::byte_array utf8 =
            page->text(page->page_rect(), poppler::page::non_raw_non_physical_layout).to_utf8();
        text->append(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        text->append(u'\f');
    }
    if (text->size() > maxChars) {
        text->truncate(maxChars);
    }
    return Outcome::Ok;
}

QImage CPdfReader::RenderFirstPage(const QString& path, QSize pageBox)
{
    SilencePoppler();
    const std::unique_ptr<poppler::document> doc = Load(path);
    if (!doc || doc->pages() < 1) {
        return {};
    }
    const std::unique_ptr<poppler::page> page(doc->create_page(0));
    return page ? Render(*page, pageBox) : QImage();
}
