#include "report/report_viewer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <optional>

namespace tarvo::report {

// The sheet of paper: white, the page's items painted inside its margins. The laid-out page is kept while it
// shows, so scrolling and repainting read no records again.
class ReportViewer::Paper final : public QWidget {
public:
    explicit Paper(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void Show(ReportPage page)
    {
        page_ = std::move(page);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.fillRect(rect(), Qt::white);
        // The page is laid out as at 100 % and scaled to the zoom as a whole, fonts included.
        const double actual = logicalDpiX() / 25400.0;   // pixels per micrometre at 100 %
        const double zoom = double(width()) / (kPaperWidth * actual);
        painter.scale(zoom, zoom);
        const QRect area(int(kMargin * actual), int(kMargin * actual), int(kAreaWidth * actual),
                         int(kAreaHeight * actual));
        PaintPage(painter, area, page_);
    }

private:
    ReportPage page_;
};

ReportViewer::ReportViewer(QWidget* parent) : QScrollArea(parent), paper_(new Paper(this))
{
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Dark);
    setWidget(paper_);
    Resize();
}

void ReportViewer::SetPages(int count, std::function<ReportPage(int)> layout)
{
    count_ = std::max(count, 0);
    layout_ = std::move(layout);
    current_ = -1;
    setCurrentPage(1);
}

void ReportViewer::setCurrentPage(int page)
{
    const int index = std::clamp(page, 1, std::max(count_, 1)) - 1;
    if (index == current_)
        return;
    current_ = index;
    paper_->Show(layout_ && index < count_ ? layout_(index) : ReportPage());
    verticalScrollBar()->setValue(0);
}

void ReportViewer::SetZoom(Zoom zoom)
{
    zoom_ = zoom;
    Resize();
}

void ReportViewer::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (zoom_ != Zoom::Actual)
        Resize();
}

void ReportViewer::Resize()
{
    // Pixels per micrometre: the screen's at 100 %, else what makes the page's width or the whole page fit.
    const QSize room = viewport()->size() - QSize(8, 8);
    double f = paper_->logicalDpiX() / 25400.0;
    if (zoom_ == Zoom::PageWidth)
        f = double(room.width()) / kPaperWidth;
    else if (zoom_ == Zoom::WholePage)
        f = std::min(double(room.width()) / kPaperWidth, double(room.height()) / kPaperHeight);
    f = std::max(f, 0.0005);
    paper_->resize(int(kPaperWidth * f), int(kPaperHeight * f));
}

} // namespace tarvo::report
