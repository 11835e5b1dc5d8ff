// The window-page host: a small always-on-top window with a 25-pixel title bar (hide, show again, close) that
// carries the page form of a window page over the main window's page panel, and can be dragged by its title.
#pragma once

#include "runtime/engine/page_host.h"
#include "runtime/screens/page_form.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;

namespace tarvo {

class ScreenContext;
class ScreenCycle;


class TWindowCh : public QWidget {
    Q_OBJECT
public:
    // Shows the page model of the screen context's runtime in its page forms.
    explicit TWindowCh(ScreenContext& screens, QWidget* parent = nullptr);

    // Builds a new page form for the page decoded last and places the window over the page panel.
    void FormShow(QWidget* pagePanel);
    void FormClose();
    TOPDisplay* PageForm() const { return pageForm_; }
    bool IsOpen() const { return isVisible(); }

    void Image1Click();
    void Image2Click();
    void Image3Click();
    // Closing by the title bar reaches the cycle (null: nothing beyond the window closes).
    void SetCycle(ScreenCycle* cycle) { cycle_ = cycle; }

    QWidget* TitleBar() const { return panel2_; }
    QFrame* HostPanel() const { return panel1_; }
    QToolButton* HideButton() const { return image1_; }
    QToolButton* ShowButton() const { return image2_; }
    QToolButton* CloseButton() const { return image3_; }
    int TitleStyle() const { return titleStyle_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Relayout();

    ScreenContext& screens_;
    QWidget* panel2_ = nullptr;
    QLabel* label1_ = nullptr;
    QWidget* panel3_ = nullptr;
    QToolButton* image1_ = nullptr;
    QToolButton* image2_ = nullptr;
    QToolButton* image3_ = nullptr;
    QFrame* panel1_ = nullptr;
    QPointer<TOPDisplay> pageForm_;
    int titleStyle_ = 0;
    QPoint dragOffset_;
    bool dragging_ = false;
    ScreenCycle* cycle_ = nullptr;
};

} // namespace tarvo
