// The about window: the product line and the maker's texts of TARVO.ini's AppInfo section, which it shows from the
// runtime's settings. It lives for the whole run; its caption carries this runtime's instance number, by which other
// starting instances find it. Its contact and home-page labels open only mail and web links.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;

namespace tarvo {

class RuntimeContext;

class TVRNDebugAboutFrm : public QDialog {
    Q_OBJECT
public:
    // Its creation clears the remote-exit word of the context's images.
    explicit TVRNDebugAboutFrm(RuntimeContext& context, QWidget* parent = nullptr);

    // The instance number this runtime runs as (also the caption).
    int Tag = 0;
    void SetInstanceNumber(int number);
    // Shows the AppInfo texts of the settings (also each time the window shows): contact, home page, aux mark,
    // company.
    void ShowSettings();

    void FormCreate();
    // The contact label: a mail link with an empty copy, a subject naming the product and a body prompt.
    void Label5Click();
    // The home-page label: a web link.
    void Label6Click();
    // The link the contact (Label5) or home-page (Label6) text of the settings makes, or an empty URL when it is no
    // mail or web address.
    QUrl ContactUrl() const;
    QUrl HomePageUrl() const;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Image1 = nullptr;

    // Opens a link with the desktop's handler; tests replace it.
    std::function<bool(const QUrl&)> openUrl;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    RuntimeContext& context_;
    bool dragged_ = false;
};

} // namespace tarvo
