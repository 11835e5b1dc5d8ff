// Flashor's two helper windows: TTCP_set "Network card information", the memo of what the adapter search found
// (a double click closes it), and TWin10DrHELP, the eight-page picture help for installing the panel adapter's
// driver: a click on a page uncovers the next, the last one enables the button and shows all pages again.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <array>

class QPlainTextEdit;
class QPushButton;

namespace tarvo::flashor {

class TTCP_set : public QWidget {
    Q_OBJECT
public:
    explicit TTCP_set(QWidget* parent = nullptr);
    void AddLine(const QString& line);
    void SetText(const QString& text);
    void Memo1DblClick();
    QPlainTextEdit* Memo1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TWin10DrHELP : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPages = 8;
    explicit TWin10DrHELP(QWidget* parent = nullptr);
    void FormShow();
    // A click on the page with the tag given (1..8).
    void PageClick(int tag);
    std::array<QLabel*, kPages> IMGw{};
    QPushButton* BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tarvo::flashor
