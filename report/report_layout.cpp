#include "report/report_layout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>

namespace tarvo::report {
namespace {

constexpr int kHeaderHeight = 27781;
constexpr int kFooterHeight = 17992;
constexpr int kRowTop = 1588;
constexpr int kTextHeight = 4826;
constexpr int kRowHeight = kRowTop + kTextHeight;
constexpr int kLineLeft = 6085;
constexpr int kLineWidth = 189980;
constexpr int kLineHeight = 588;
constexpr int kTitleBandHeight = 13229;
constexpr int kPictureFooterHeight = 13229;
constexpr int kPictureTop = 5556;
constexpr int kFirstColumnLeft = 10850;
constexpr int kMicrometresPerWidth = 254;   // one pixel of the list's column width
constexpr int kColumnGap = 2 * kMicrometresPerWidth;
const QColor kLineColour = Qt::blue;

QFont Face(const char* family, int points)
{
    QFont font(QString::fromUtf8(family));
    font.setPointSize(std::max(1, points));
    return font;
}

ReportItem Text(const QRect& rect, const QString& text, const QFont& font, const QColor& colour,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
{
    ReportItem item;
    item.rect = rect;
    item.text = text;
    item.font = font;
    item.colour = colour;
    item.align = align;
    return item;
}

ReportItem Box(const QRect& rect)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Box;
    item.rect = rect;
    item.colour = kLineColour;
    return item;
}

// An image at its own size (its resolution, 96 dpi when it has none).
ReportItem Image(const QPoint& at, const QImage& image)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Image;
    item.image = image;
    const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 3780;
    const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 3780;
    item.rect = QRect(at, QSize(int(image.width() * 1e6 / dpmX), int(image.height() * 1e6 / dpmY)));
    return item;
}

// The footer band that starts at top: a blue line, the logo and the footer text.
void AddFooter(ReportPage& page, const ReportTexts& texts, int top)
{
    page.push_back(Box(QRect(kLineLeft, top, kLineWidth, kLineHeight)));
    if (!texts.logo.isNull())
        page.push_back(Image(QPoint(90488, top + 1588), texts.logo));
    page.push_back(Text(QRect(118798, top + 3440, kAreaWidth - 118798, kTextHeight), texts.footer,
                        Face("Arial", 10), QColor(0x80, 0x80, 0x00)));
}

// The metrics of one font on one device, with the glyphs and advances of ASCII characters kept: most cells are
// digits and letters, whose width is then a sum, and which are drawn as their glyphs side by side rather than
// shaped again for every cell. That is done only where it draws what shaping draws: each character, and each pair
// of neighbours, is shaped once (a pair the font kerns or joins into one glyph is not side by side), and a text with
// any other character, or such a pair, is shaped and drawn as any text is.
class FontMeasure {
public:
    FontMeasure(const QFont& font, QPaintDevice* device)
        : font_(font), device_(device), metrics_(font, device),
          raw_(QRawFont::fromFont(QFont(font, device), QFontDatabase::Latin))
    {
        advances_.fill(-1);
        glyphs_.fill(0);
        pairs_.fill(Shape::Unknown);
    }
    const QFont& Font() const { return font_; }
    const QFontMetricsF& Metrics() const { return metrics_; }
    qreal Width(const QString& text)
    {
        qreal width = 0;
        for (const QChar c : text) {
            if (c.unicode() >= kKept)
                return metrics_.horizontalAdvance(text);
            width += Advance(c.unicode());
        }
        return width;
    }
    // Draws text with its base line starting at at, in this font and the painter's pen.
    void Draw(QPainter& painter, const QPointF& at, const QString& text)
    {
        if (DrawGlyphs(painter, at, text))
            return;
        if (painter.font() != font_)
            painter.setFont(font_);
        painter.drawText(at, text);
    }

private:
    static constexpr char16_t kKept = 128;
    enum class Shape : std::uint8_t { Unknown, SideBySide, Other };

    qreal Advance(char16_t c)
    {
        qreal& advance = advances_[c];
        if (advance < 0)
            advance = metrics_.horizontalAdvance(QChar(c));
        return advance;
    }
    // How shaping draws the character c alone (second 0) or the pair c, second.
    Shape ShapeOf(char16_t c, char16_t second)
    {
        Shape& known = pairs_[std::size_t(c) * kKept + second];
        if (known != Shape::Unknown)
            return known;
        known = Shape::Other;
        if (c < 0x20 || (second != 0 && second < 0x20) || !raw_.isValid())
            return known;
        QString text{QChar(c)};
        if (second != 0)
            text += QChar(second);
        const QList<quint32> mapped = raw_.glyphIndexesForString(text);
        QTextLayout layout(text, font_, device_);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e7);
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || runs[0].rawFont() != raw_ || runs[0].glyphIndexes() != mapped ||
            mapped.size() != text.size() || mapped.contains(0))
            return known;
        const QList<QPointF> at = runs[0].positions();
        if (second != 0 && std::abs(at[1].x() - at[0].x() - Advance(c)) > 1e-3)
            return known;
        if (second == 0)
            glyphs_[c] = mapped[0];
        known = Shape::SideBySide;
        return known;
    }
    // False, with nothing drawn, when shaping would draw the text otherwise than its glyphs side by side.
    bool DrawGlyphs(QPainter& painter, const QPointF& at, const QString& text)
    {
        indexes_.resize(text.size());
        positions_.resize(text.size());
        qreal x = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= kKept || ShapeOf(c, 0) != Shape::SideBySide)
                return false;
            if (i > 0 && ShapeOf(text[i - 1].unicode(), c) != Shape::SideBySide)
                return false;
            indexes_[i] = glyphs_[c];
            positions_[i] = QPointF(x, 0);
            x += Advance(c);
        }
        QGlyphRun run;
        run.setRawFont(raw_);
        run.setGlyphIndexes(indexes_);
        run.setPositions(positions_);
        painter.drawGlyphRun(at, run);
        return true;
    }

    QFont font_;
    QPaintDevice* device_;
    QFontMetricsF metrics_;
    QRawFont raw_;
    std::array<qreal, kKept> advances_;
    std::array<quint32, kKept> glyphs_;
    std::array<Shape, std::size_t(kKept) * kKept> pairs_;   // [c][0]: c alone; [c][d]: c followed by d
    QList<quint32> indexes_;
    QList<QPointF> positions_;
};

// The cells' font and the smaller ones made of it for cells that do not fit their column. A column's cells are
// mostly as wide as each other (a time, a number of so many digits), so the few sizes made are kept rather than
// resolved on the device again for every cell.
class CellMeasure : public FontMeasure {
public:
    CellMeasure(const QFont& font, QPaintDevice* device) : FontMeasure(font, device), device_(device) {}
    FontMeasure& Smaller(qreal pointSize)
    {
        for (auto& [size, measure] : smaller_)
            if (size == pointSize)
                return *measure;
        if (smaller_.size() >= kKeptSizes)
            smaller_.pop_front();
        QFont font = Font();
        font.setPointSizeF(pointSize);
        return *smaller_.emplace_back(pointSize, std::make_unique<FontMeasure>(font, device_)).second;
    }

private:
    static constexpr std::size_t kKeptSizes = 32;
    QPaintDevice* device_;
    std::deque<std::pair<qreal, std::unique_ptr<FontMeasure>>> smaller_;
};

// A cell's text inside its rect on its base line: in its own font when it fits, else in a font made smaller to
// fit (measured on the device it is drawn on), and cut with "…" when even the smallest font does not fit.
void DrawFitted(QPainter& painter, const QRectF& rect, const ReportItem& item, CellMeasure& measure)
{
    const qreal baseLine = rect.top() + measure.Metrics().ascent();
    QString text = item.text;
    qreal width = measure.Width(text);
    FontMeasure* font = &measure;
    if (width > rect.width()) {
        const qreal size = measure.Font().pointSizeF();
        font = &measure.Smaller(std::max(size * rect.width() / width * 0.98, size * kSmallestFit));
        width = font->Width(text);
        if (width > rect.width()) {
            text = font->Metrics().elidedText(text, Qt::ElideRight, rect.width());
            width = font->Width(text);
        }
    }
    qreal left = rect.left();
    if (item.align & Qt::AlignHCenter)
        left += (rect.width() - width) / 2;
    else if (item.align & Qt::AlignRight)
        left += rect.width() - width;
    font->Draw(painter, QPointF(left, baseLine), text);
}

} // namespace

QColor ColourFromBgr(std::uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

std::uint32_t BgrFromColour(const QColor& c)
{
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

std::vector<int> ColumnLefts(const std::vector<ListColumn>& columns)
{
    std::int64_t total = 0;
    for (const ListColumn& column : columns)
        total += kMicrometresPerWidth * std::max(column.width, 0);
    const std::int64_t room = kAreaWidth - kFirstColumnLeft;
    std::vector<int> lefts;
    std::int64_t before = 0;
    for (const ListColumn& column : columns) {
        lefts.push_back(int(kFirstColumnLeft + (total > room ? before * room / total : before)));
        before += kMicrometresPerWidth * std::max(column.width, 0);
    }
    return lefts;
}

std::vector<int> ColumnRooms(const std::vector<ListColumn>& columns)
{
    const std::vector<int> lefts = ColumnLefts(columns);
    std::vector<int> rooms;
    for (std::size_t k = 0; k < lefts.size(); ++k) {
        const int right = k + 1 < lefts.size() ? lefts[k + 1] : kAreaWidth;
        rooms.push_back(std::max(right - lefts[k] - kColumnGap, 0));
    }
    return rooms;
}

int RowsPerPage() { return (kAreaHeight - kHeaderHeight - kFooterHeight) / kRowHeight; }

std::int64_t ListPageCount(std::int64_t records) { return std::max<std::int64_t>(1, (records + RowsPerPage() - 1) / RowsPerPage()); }

ReportPage LayoutListPage(const ListReportData& data, int page)
{
    ReportPage items;
    const ReportTexts& t = data.texts;
    items.push_back(Text(QRect(64823, 4763, kAreaWidth - 64823, kTextHeight * 2), t.title,
                         Face("黑体", t.titleSize), t.titleColour));
    const std::vector<int> lefts = ColumnLefts(data.columns);
    const std::vector<int> rooms = ColumnRooms(data.columns);
    const QFont dataFont = Face("宋体", data.dataSize);
    // A cell of column k at top: it keeps inside its column.
    auto cell = [&](std::size_t k, int top, const QString& text) {
        ReportItem item = Text(QRect(lefts[k], top, rooms[k], kTextHeight), text, dataFont, data.columns[k].colour);
        item.fit = true;
        items.push_back(std::move(item));
    };
    for (std::size_t k = 0; k < data.columns.size(); ++k)
        cell(k, 18256, data.columns[k].caption.trimmed());
    items.push_back(Box(QRect(kLineLeft, 25665, kLineWidth, kLineHeight)));

    const std::int64_t first = std::int64_t(page) * RowsPerPage();
    const std::int64_t count = std::clamp<std::int64_t>(data.records - first, 0, RowsPerPage());
    if (count > 0 && data.rows) {
        const std::vector<QStringList> rows = data.rows(first, count);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const int top = kHeaderHeight + int(r) * kRowHeight + kRowTop;
            for (std::size_t k = 0; k < data.columns.size(); ++k)
                cell(k, top, rows[r].value(int(k)));
        }
    }
    AddFooter(items, t, kAreaHeight - kFooterHeight);
    return items;
}

QRect PictureRect(int pictureWidth, int pictureHeight)
{
    const int w = pictureWidth > 0 ? pictureWidth : 320;
    const int h = pictureHeight > 0 ? pictureHeight : 240;
    const int top = kTitleBandHeight + kPictureTop;
    const int room = kAreaHeight - kPictureFooterHeight - top;
    const qint64 height = qint64(h) * 200000 / w;
    if (height <= room)
        return QRect(kLineLeft, top, kLineWidth, int(height));
    const int width = int(qint64(kLineWidth) * room / height);
    return QRect(kLineLeft + (kLineWidth - width) / 2, top, width, room);
}

ReportPage LayoutPicturePage(const PictureReportData& data)
{
    ReportPage items;
    const ReportTexts& t = data.texts;
    items.push_back(Text(QRect(5821, 2646, 189971, kTitleBandHeight - 2646), t.title, Face("黑体", t.titleSize),
                         t.titleColour, Qt::AlignHCenter | Qt::AlignTop));
    items.push_back(Box(QRect(kLineLeft, 12700, kLineWidth, kLineHeight)));
    if (!data.picture.isNull()) {
        ReportItem picture;
        picture.kind = ReportItem::Kind::Image;
        picture.image = data.picture;
        picture.rect = PictureRect(data.pictureWidth, data.pictureHeight);
        items.push_back(picture);
    }
    AddFooter(items, t, kAreaHeight - kPictureFooterHeight);
    return items;
}

// The cells' fonts measured on the painter's device: one or two in a report, kept for all its pages.
class CellFonts {
public:
    CellMeasure& For(const QFont& font, QPaintDevice* device)
    {
        for (const auto& measure : measures_)
            if (measure->Font() == font)
                return *measure;
        if (measures_.size() >= kKeptFonts)
            measures_.pop_front();
        return *measures_.emplace_back(std::make_unique<CellMeasure>(font, device));
    }

private:
    static constexpr std::size_t kKeptFonts = 8;
    std::deque<std::unique_ptr<CellMeasure>> measures_;
};

PagePainter::PagePainter(QPainter& painter, const QRect& paintRect)
    : painter_(painter), paintRect_(paintRect), fonts_(std::make_unique<CellFonts>())
{
}

PagePainter::~PagePainter() = default;

void PagePainter::Paint(const ReportPage& page)
{
    const double f = double(paintRect_.width()) / kAreaWidth;
    auto map = [&](const QRect& r) {
        return QRectF(paintRect_.left() + r.left() * f, paintRect_.top() + r.top() * f, r.width() * f, r.height() * f);
    };
    for (const ReportItem& item : page) {
        switch (item.kind) {
        case ReportItem::Kind::Box: painter_.fillRect(map(item.rect), item.colour); break;
        case ReportItem::Kind::Image: painter_.drawImage(map(item.rect), item.image); break;
        case ReportItem::Kind::Text:
            painter_.setPen(item.colour);
            if (item.fit) {
                DrawFitted(painter_, map(item.rect), item, fonts_->For(item.font, painter_.device()));
            } else {
                painter_.setFont(item.font);
                painter_.drawText(map(item.rect), int(item.align) | Qt::TextDontClip | Qt::TextSingleLine, item.text);
            }
            break;
        }
    }
}

void PaintPage(QPainter& painter, const QRect& paintRect, const ReportPage& page)
{
    PagePainter(painter, paintRect).Paint(page);
}

void SetUpPage(QPagedPaintDevice& device)
{
    const double margin = kMargin / 1000.0;
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter));
}

} // namespace tarvo::report
