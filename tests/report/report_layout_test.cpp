// The reports laid out in micrometres without a printer, the preview that lays out only the page it shows, and the
// grey levels and inversion of page pictures.
#include "report/picture_levels.h"
#include "report/report_layout.h"
#include "report/report_viewer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tarvo::report;

namespace {

const ReportItem* FindText(const ReportPage& page, const QString& text)
{
    for (const ReportItem& item : page)
        if (item.kind == ReportItem::Kind::Text && item.text == text)
            return &item;
    return nullptr;
}

TEST(ReportLayout, ListReportColumnsRowsAndPages)
{
    ListReportData data;
    data.texts.title = QStringLiteral("Line 4");
    data.texts.footer = QStringLiteral("Line 4  2024-01-05  08:00");
    data.columns = {{QStringLiteral("  Date"), 88, Qt::red}, {QStringLiteral("Time"), 54, Qt::black},
                    {QStringLiteral("Data1"), 54, Qt::black}};
    EXPECT_EQ(ColumnLefts(data.columns), (std::vector<int>{10850, 33202, 46918}));

    const int perPage = RowsPerPage();
    EXPECT_EQ(perPage, 34);   // (266,700 - 27,781 - 17,992) div (1,588 + 4,826)
    data.records = perPage + 3;
    std::vector<std::int64_t> asked;
    data.rows = [&asked](std::int64_t first, std::int64_t count) {
        asked.push_back(first);
        std::vector<QStringList> rows;
        for (std::int64_t i = first; i < first + count; ++i)
            rows.push_back({QStringLiteral("d%1").arg(i), QStringLiteral("t%1").arg(i), QString::number(i)});
        return rows;
    };
    EXPECT_EQ(ListPageCount(data.records), 2);
    EXPECT_EQ(ListPageCount(0), 1);

    const ReportPage first = LayoutListPage(data, 0);
    const ReportItem* caption = FindText(first, QStringLiteral("Date"));   // leading blanks removed
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->rect.topLeft(), QPoint(10850, 18256));
    EXPECT_EQ(caption->colour, QColor(Qt::red));
    const ReportItem* title = FindText(first, QStringLiteral("Line 4"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->rect.topLeft(), QPoint(64823, 4763));
    const ReportItem* row0 = FindText(first, QStringLiteral("t0"));
    ASSERT_NE(row0, nullptr);
    EXPECT_EQ(row0->rect.topLeft(), QPoint(33202, 27781 + 1588));
    const ReportItem* row33 = FindText(first, QStringLiteral("33"));
    ASSERT_NE(row33, nullptr);
    EXPECT_EQ(row33->rect.top(), 27781 + 33 * 6414 + 1588);
    EXPECT_LE(row33->rect.bottom(), 266700 - 17992);   // above the footer band
    EXPECT_EQ(FindText(first, QStringLiteral("d34")), nullptr);
    const ReportItem* footer = FindText(first, data.texts.footer);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->rect.topLeft(), QPoint(118798, 266700 - 17992 + 3440));

    const ReportPage second = LayoutListPage(data, 1);
    ASSERT_NE(FindText(second, QStringLiteral("d34")), nullptr);
    EXPECT_EQ(FindText(second, QStringLiteral("d34"))->rect.top(), 27781 + 1588);
    ASSERT_NE(FindText(second, QStringLiteral("Date")), nullptr);   // captions on every page
    EXPECT_EQ(asked, (std::vector<std::int64_t>{0, perPage}));
}

TEST(ReportLayout, ColumnsStayOnThePageAndApart)
{
    const std::vector<ListColumn> three = {{QStringLiteral("A"), 88, Qt::black}, {QStringLiteral("B"), 54, Qt::black},
                                           {QStringLiteral("C"), 54, Qt::black}};
    // Each column's texts end a little before the next column; the last one may run to the page's edge.
    EXPECT_EQ(ColumnRooms(three), (std::vector<int>{33202 - 10850 - 508, 46918 - 33202 - 508, 203200 - 46918 - 508}));
    // Fifteen columns of 90 pixels would end at 353,750: they are narrowed so that the last one ends at the edge.
    const std::vector<ListColumn> wide(15, ListColumn{QStringLiteral("W"), 90, Qt::black});
    const std::vector<int> lefts = ColumnLefts(wide);
    ASSERT_EQ(lefts.size(), 15u);
    EXPECT_EQ(lefts.front(), 10850);
    const double step = (203200 - 10850) / 15.0;
    EXPECT_NEAR(lefts[14], 10850 + 14 * step, 1);
    EXPECT_NEAR(ColumnRooms(wide)[14], step - 508, 1);
}

// Texts wider than their columns painted into an image: each text keeps to its column, in a smaller font or cut
// when even that is too wide, and stays on its row's base line.
TEST(ReportLayout, CellTextsKeepInsideTheirColumns)
{
    ListReportData data;
    data.dataSize = 12;
    data.columns = {{QStringLiteral("Time"), 60, Qt::black}, {QStringLiteral("Value"), 20, Qt::black},
                    {QStringLiteral("Next"), 40, Qt::black}};
    data.records = 1;
    data.rows = [](std::int64_t, std::int64_t) {
        return std::vector<QStringList>{{QStringLiteral("2026-12-17/03:15:36"), QStringLiteral("123456789012345678"),
                                         QStringLiteral("x")}};
    };
    const ReportPage page = LayoutListPage(data, 0);
    QImage image(2032, 2667, QImage::Format_RGB32);   // 0.1 mm a pixel
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintPage(painter, image.rect(), page);
    }
    // The ink of the record row, column by column: it never reaches the gap before the next column.
    const std::vector<int> lefts = ColumnLefts(data.columns);
    const int top = (27781 + 1588) / 100 - 2, bottom = top + 6414 / 100;
    auto inkBetween = [&](int fromMicrometres, int toMicrometres) {
        int ink = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = fromMicrometres / 100; x < toMicrometres / 100; ++x)
                ink += qGray(image.pixel(x, y)) < 128;
        return ink;
    };
    for (std::size_t k = 0; k + 1 < lefts.size(); ++k) {
        EXPECT_GT(inkBetween(lefts[k], lefts[k + 1]), 0) << k;             // something is written
        EXPECT_EQ(inkBetween(lefts[k + 1] - 400, lefts[k + 1]), 0) << k;   // but not up to the next column
    }
}

// Cells are drawn as plain text drawing draws them, pairs the font kerns or joins and characters outside ASCII
// included, on the first page and on later ones painted onto the same device.
TEST(ReportLayout, CellTextsAreDrawnAsTextDrawingDrawsThem)
{
    const QStringList texts = {QStringLiteral("2026-12-17/03:15:36"), QStringLiteral("-1234.50"),
                               QStringLiteral("AVATAR To Te Wa"), QStringLiteral("office fifty"),
                               QStringLiteral("温度 21.5 °C"), QStringLiteral("x")};
    const QFont font(QStringLiteral("宋体"), 12);
    ReportPage page;
    for (int i = 0; i < texts.size(); ++i) {
        ReportItem item;
        item.rect = QRect(10000, 10000 + i * 6000, 150000, 4826);
        item.text = texts[i];
        item.font = font;
        item.colour = Qt::black;
        item.fit = true;
        page.push_back(item);
    }
    auto blank = [] {
        QImage image(2032, 2667, QImage::Format_RGB32);   // 0.1 mm a pixel
        image.fill(Qt::white);
        return image;
    };
    QImage expected = blank();
    {
        QPainter painter(&expected);
        painter.setFont(font);
        const double f = double(expected.width()) / kAreaWidth;
        const qreal ascent = QFontMetricsF(font, &expected).ascent();
        for (const ReportItem& item : page)
            painter.drawText(QPointF(item.rect.left() * f, item.rect.top() * f + ascent), item.text);
    }
    // The later page is the same cells over a white box that hides the first.
    ReportPage later = page;
    ReportItem white;
    white.kind = ReportItem::Kind::Box;
    white.rect = QRect(0, 0, kAreaWidth, kAreaHeight);
    white.colour = Qt::white;
    later.insert(later.begin(), white);
    QImage first = blank(), second = blank();
    {
        QPainter painter(&first);
        PagePainter pages(painter, first.rect());
        pages.Paint(page);
        pages.Paint(later);
    }
    {
        QPainter painter(&second);
        PaintPage(painter, second.rect(), page);
    }
    EXPECT_TRUE(first == expected) << "a later page";
    EXPECT_TRUE(second == expected) << "a page alone";
}

// The logo that ships with the program: it loads, and in the footer it stays clear of the footer text and inside
// the band.
TEST(ReportLayout, ShippedLogoFitsTheFooter)
{
    const QImage logo(qEnvironmentVariable("TARVO_TEST_SOURCE") + QStringLiteral("/data/program/Tabrix.JPG"));
    ASSERT_FALSE(logo.isNull());
    ListReportData data;
    data.texts.footer = QStringLiteral("T  2024-01-05  08:00");
    data.texts.logo = logo;
    const ReportPage page = LayoutListPage(data, 0);
    const auto image = std::find_if(page.begin(), page.end(),
                                    [](const ReportItem& i) { return i.kind == ReportItem::Kind::Image; });
    ASSERT_NE(image, page.end());
    const ReportItem* footer = FindText(page, data.texts.footer);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(image->rect.left(), 90488);
    EXPECT_LT(image->rect.right(), footer->rect.left());
    EXPECT_GE(image->rect.top(), 266700 - 17992);
    EXPECT_LE(image->rect.bottom(), 266700);
}

TEST(ReportLayout, PicturePlaces)
{
    struct Case {
        int w, h;
        QRect rect;
    };
    const Case cases[] = {
        {320, 240, QRect(6085, 18785, 189980, 150000)},   // also what a request without a size gets
        {800, 480, QRect(6085, 18785, 189980, 120000)},
        // A portrait picture is made to fit between the title and the footer, keeping its shape.
        {480, 800, QRect(6085 + (189980 - 133757) / 2, 18785, 133757, 234686)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureRect(c.w, c.h), c.rect) << c.w << "x" << c.h;
    EXPECT_EQ(PictureRect(0, -1), PictureRect(320, 240));

    PictureReportData data;
    data.texts.title = QStringLiteral("主画面");
    data.picture = QImage(10, 10, QImage::Format_RGB32);
    const ReportPage page = LayoutPicturePage(data);
    const auto picture = std::find_if(page.begin(), page.end(),
                                      [](const ReportItem& i) { return i.kind == ReportItem::Kind::Image; });
    ASSERT_NE(picture, page.end());
    EXPECT_EQ(picture->rect, PictureRect(320, 240));
    ASSERT_NE(FindText(page, QStringLiteral("主画面")), nullptr);
    EXPECT_EQ(FindText(page, QStringLiteral("主画面"))->rect, QRect(5821, 2646, 189971, 13229 - 2646));
}

TEST(ReportLayout, PaintsInsideTheArea)
{
    // A page painted into an image: the header line lies where its micrometres say.
    ListReportData data;
    data.columns = {{QStringLiteral("A"), 10, Qt::black}};
    QImage image(2032, 2667, QImage::Format_RGB32);   // 0.1 mm a pixel
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintPage(painter, image.rect(), LayoutListPage(data, 0));
    }
    EXPECT_EQ(image.pixelColor(61 + 5, 257), QColor(Qt::blue));   // the line from 6,085 at 25,665
    EXPECT_EQ(image.pixelColor(61 + 5, 250), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(61 + 1899 - 5, 2667 - 180 + 2), QColor(Qt::blue));   // the footer's line
}

// The preview of a long report lays out the page it shows and no other, and its zooms fit the page to the window.
TEST(ReportViewer, LaysOutOnlyThePageItShows)
{
    std::vector<int> laidOut;
    ReportViewer viewer;
    viewer.resize(600, 500);
    viewer.SetPages(30000, [&laidOut](int page) {
        laidOut.push_back(page);
        return ReportPage{};
    });
    EXPECT_EQ(viewer.currentPage(), 1);
    viewer.setCurrentPage(29999);
    viewer.setCurrentPage(29999);
    viewer.setCurrentPage(40000);   // past the end: the last page
    EXPECT_EQ(viewer.currentPage(), 30000);
    EXPECT_EQ(laidOut, (std::vector<int>{0, 29998, 29999}));

    QWidget* paper = viewer.widget();
    viewer.SetZoom(ReportViewer::Zoom::WholePage);
    EXPECT_LE(paper->width(), viewer.viewport()->width());
    EXPECT_LE(paper->height(), viewer.viewport()->height());
    viewer.SetZoom(ReportViewer::Zoom::PageWidth);
    EXPECT_LE(paper->width(), viewer.viewport()->width());
    EXPECT_GT(paper->height(), viewer.viewport()->height());
    viewer.SetZoom(ReportViewer::Zoom::Actual);
    EXPECT_NEAR(paper->width(), 8.5 * paper->logicalDpiX(), 1);   // Letter is 8.5 inches wide
}

TEST(PictureLevels, LevelTables)
{
    struct Case {
        GreyLevels levels;
        int y, level;
    };
    const Case cases[] = {
        {GreyLevels::Sixteen, 0, 0},    {GreyLevels::Sixteen, 16, 0},   {GreyLevels::Sixteen, 17, 24},
        {GreyLevels::Sixteen, 128, 120}, {GreyLevels::Sixteen, 129, 136}, {GreyLevels::Sixteen, 224, 216},
        {GreyLevels::Sixteen, 225, 232}, {GreyLevels::Sixteen, 240, 232}, {GreyLevels::Sixteen, 241, 248},
        {GreyLevels::Four, 64, 0},       {GreyLevels::Four, 65, 96},      {GreyLevels::Four, 128, 96},
        {GreyLevels::Four, 129, 160},    {GreyLevels::Four, 193, 255},    {GreyLevels::Two, 128, 0},
        {GreyLevels::Two, 129, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreyLevel(c.levels, c.y), c.level) << int(c.levels) << " y " << c.y;
    EXPECT_EQ(Brightness(qRgb(255, 255, 255)), 233);
    EXPECT_EQ(Brightness(qRgb(255, 0, 0)), 54);
}

TEST(PictureLevels, PicturesKeepTheirFormat)
{
    QImage page(4, 2, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setPixel(1, 0, qRgb(255, 0, 0));
    const QImage grey = Grizzle(page, GreyLevels::Sixteen);
    EXPECT_EQ(grey.format(), QImage::Format_RGB32);
    EXPECT_EQ(grey.pixel(0, 0), qRgb(232, 232, 232));   // white is 233 bright
    EXPECT_EQ(grey.pixel(1, 0), qRgb(56, 56, 56));
    // "单反色": a white page prints black after inversion and reduction.
    const QImage reversed = ReverseColours(page);
    EXPECT_EQ(reversed.format(), QImage::Format_RGB888);
    EXPECT_EQ(reversed.pixel(1, 0), qRgb(0, 255, 255));
    EXPECT_EQ(Grizzle(reversed, GreyLevels::Two).pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(Grizzle(reversed, GreyLevels::Four).pixel(1, 0), qRgb(160, 160, 160));   // cyan: 178 bright
}

} // namespace
