// The two reports of Tabrix laid out in thousandths of a millimetre on Letter paper: the list report (a header
// band with the title and the column captions on every page, one detail row a record, a footer band with the
// logo and the title, date and time) and the picture report (a title band, the page picture across the page,
// the footer band). A layout is a list of pages of positioned items; painting maps them onto any paged device.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace tarvo::report {

// The system's colour values are 0x00BBGGRR.
QColor ColourFromBgr(std::uint32_t bgr);
std::uint32_t BgrFromColour(const QColor& colour);

// Letter paper with margins of 6.35 mm; positions are from the top left corner inside the margins.
inline constexpr int kPaperWidth = 215900;
inline constexpr int kPaperHeight = 279400;
inline constexpr int kMargin = 6350;
inline constexpr int kAreaWidth = kPaperWidth - 2 * kMargin;
inline constexpr int kAreaHeight = kPaperHeight - 2 * kMargin;

struct ReportItem {
    enum class Kind { Text, Box, Image };
    Kind kind = Kind::Text;
    QRect rect;                 // micrometres; a text's height only bounds where it starts
    QString text;
    QFont font;
    QColor colour;
    QImage image;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    // A text that must stay inside its rect's width (a column's cell): a wider one is drawn in a smaller font, down
    // to kSmallestFit of its size, and cut at the edge with "…" beyond that. Other texts may run past their rect.
    bool fit = false;
};

inline constexpr double kSmallestFit = 0.5;

using ReportPage = std::vector<ReportItem>;

// What both reports share: the title line and the footer.
struct ReportTexts {
    QString title;
    int titleSize = 20;
    QColor titleColour = Qt::darkBlue;
    QString footer;             // title + "  " + date + "  " + time
    QImage logo;                // may be null
};

struct ListColumn {
    QString caption;
    int width = 0;              // units of 0.254 mm
    QColor colour;
};

struct ListReportData {
    ReportTexts texts;
    std::vector<ListColumn> columns;   // at most 15
    int dataSize = 12;
    std::int64_t records = 0;
    // The cells of records first .. first + count - 1, one text a column; asked for one page at a time.
    std::function<std::vector<QStringList>(std::int64_t first, std::int64_t count)> rows;
};

// Left edge of each column: 10,850 + 254 x the widths of the columns before it; when the columns would run past
// the page's right edge, all of them are narrowed in proportion so that the last one ends there.
std::vector<int> ColumnLefts(const std::vector<ListColumn>& columns);
// The width each column's texts may take: up to the next column's left edge (the last one up to the page's right
// edge), less a small gap so that two columns' texts never touch.
std::vector<int> ColumnRooms(const std::vector<ListColumn>& columns);
// Records that one page takes.
int RowsPerPage();
std::int64_t ListPageCount(std::int64_t records);
// Page (from 0) of the list report.
ReportPage LayoutListPage(const ListReportData& data, int page);

struct PictureReportData {
    ReportTexts texts;
    QImage picture;
    int pictureWidth = 320;     // the page's size in pixels as the request gives it
    int pictureHeight = 240;
};

// The picture's place: 189,980 wide and h x 200,000 div w high, made smaller (keeping its shape, centred) when
// it would not fit between the title and the footer.
QRect PictureRect(int pictureWidth, int pictureHeight);
ReportPage LayoutPicturePage(const PictureReportData& data);

// Paints one laid-out page inside the device's margins (the device is set to Letter with the report's margins).
void PaintPage(QPainter& painter, const QRect& paintRect, const ReportPage& page);

class CellFonts;

// Paints laid-out pages one after another onto one device, as PaintPage does, keeping what it measured of the
// cells' fonts on that device from page to page.
class PagePainter {
public:
    PagePainter(QPainter& painter, const QRect& paintRect);
    ~PagePainter();
    PagePainter(const PagePainter&) = delete;
    PagePainter& operator=(const PagePainter&) = delete;
    void Paint(const ReportPage& page);

private:
    QPainter& painter_;
    QRect paintRect_;
    std::unique_ptr<CellFonts> fonts_;
};
// Sets a printer or PDF writer up for the reports: Letter, portrait, the report's margins.
void SetUpPage(QPagedPaintDevice& device);

} // namespace tarvo::report
