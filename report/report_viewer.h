// The preview of Tabrix's reports: one page at a time on a sheet of paper, laid out and painted only when it shows,
// so a report of any length takes the memory of the page on screen. Zoom at 100 %, at the page's width or the whole
// page in the window.
#pragma once

#include "report/report_layout.h"

#include <QScrollArea>
#include <functional>

namespace tarvo::report {

class ReportViewer final : public QScrollArea {
    Q_OBJECT
public:
    enum class Zoom { Actual, PageWidth, WholePage };

    explicit ReportViewer(QWidget* parent = nullptr);

    // The report to show: its page count and the layout of page p (from 0). The first page shows.
    void SetPages(int count, std::function<ReportPage(int page)> layout);
    int pageCount() const { return count_; }
    // From 1; a page outside 1 .. pageCount() is taken as the nearest one.
    int currentPage() const { return current_ + 1; }
    void setCurrentPage(int page);
    void SetZoom(Zoom zoom);
    Zoom zoom() const { return zoom_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Paper;
    void Resize();

    Paper* paper_;
    std::function<ReportPage(int)> layout_;
    int count_ = 0;
    int current_ = 0;
    Zoom zoom_ = Zoom::Actual;
};

} // namespace tarvo::report
