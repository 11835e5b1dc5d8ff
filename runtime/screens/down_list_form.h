// The borderless drop-down list of drop-down objects. Its items come from the object's item texts in the
// project language; a click on an item gives its index back, a click on no item gives nothing.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QStringList>
#include <optional>

class QListWidget;

namespace tarvo {

// The item texts of one drop-down object and the project's extra-language lines.
struct DropDownSource {
    int itemCount = 0;                 // the object's AreaFormat
    QList<QByteArray> language1Items;  // item text n of language 1, raw bytes with the 4-digit suffix
    QList<QByteArray> language2Items;
    bool language1Utf8 = false;        // a language whose font number is above 2 stores UTF-8
    bool language2Utf8 = false;
    QStringList language3Lines;        // Language3.bin lines
    QStringList language4Lines;
};

// The shown items for project language 0..3.
QStringList DropDownItems(const DropDownSource& source, int language);

class TDownListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDownListFrm(QWidget* parent = nullptr);

    void FormShow(const DropDownSource& source, int language);
    // A click on row index (-1: below the last item) closes the list.
    void ListBox1Click(int index);
    // The chosen item; nothing when the list closed without one.
    std::optional<int> chosen() const { return chosen_; }
    QListWidget* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget* list_ = nullptr;
    std::optional<int> chosen_;
};

} // namespace tarvo
