// The page's data lists: record buffer lists (kind 12), recipe lists (13), alarm history lists (14) and
// standing-alarm lists (15). Each is a virtual list view "MyList" + n (n = slot - 135) over a table model that
// holds only a row count and fills the rows it is asked for, newest first for records and alarms. The list's
// description (its file, column colours, widths and captions) follows the focus into the screen context, and
// the list pop-up hands it to the report program or to the database window.
#pragma once

#include "protocol/record_list_cells.h"
#include "protocol/screen_object.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <array>
#include <cstdint>
#include <vector>

class QMenu;

namespace tarvo {

class ScreenContext;

struct ListColumn {
    QString caption;
    std::uint32_t colour = 0;   // project colour 0x00BBGGRR
    int width = 0;              // as configured; the view's column is one pixel narrower
    int alignment = 0;          // 0 left, 1 centre, 2 right
};

// A recipe stamp by stamp format code 0..7; any other code gives an empty text.
QString RecipeStampText(int code, int hour, int minute, int second, int year, int month, int day);

// Everything a list takes from its slot when it is created.
struct DataListDefinition {
    int kind = 0;
    int slot = 0;
    int list = 0;                            // slot - 135
    int buffer = 0;                          // kind 12: record buffer 1..12
    std::vector<ListColumn> columns;         // the shown columns in order
    records::BufferListColumns cells;        // kind 12: how each shown column formats a record (shared with Tabrix)
    int fontCode = 0;
    int recipeRows = 0;                      // kind 13
    int stampFormat = 0;                     // kind 13
    QString description;                     // the list's hint, lines ended by CR LF
    QString dataFile;                        // kinds 12, 14, 15: the file the rows come from
    QStringList parameters;                  // the parameter texts P1..P66 as read (each byte one character)
    // The list's font colour: shown column 1's colour, moved by one so that it differs from every cell colour.
    std::uint32_t FontColour() const;
};

// Reads the list parameters of the slot (kinds 12..15) for the current language, and sets the slot fields the
// rest of the runtime reads (Address, Word1..3, Flag1).
DataListDefinition ReadDataListDefinition(const ScreenContext& screens, ScreenObject& o, int slot,
                                          const ShortTextTable& texts);

// The rows of one list, read on demand.
class DataListModel final : public QAbstractTableModel {
public:
    DataListModel(ScreenContext& screens, DataListDefinition definition, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const DataListDefinition& Definition() const { return def_; }
    // A new row count; the visible rows are read again.
    void SetRows(int rows);
    // Row r as its cells: the caption, then the sub-items.
    QStringList Row(int row) const;

private:
    QStringList ReadRow(int row) const;

    ScreenContext& screens_;
    DataListDefinition def_;
    int rows_ = 0;
    mutable QHash<int, QStringList> cache_;
};

// The list view "MyList" + n.
class TDataListView final : public QTableView {
    Q_OBJECT
public:
    TDataListView(ScreenContext& screens, DataListDefinition definition, QWidget* form);

    DataListModel& Model() { return *model_; }
    const DataListModel& Model() const { return *model_; }
    const QString& Hint() const { return hint_; }
    // Slot x 65,536 + the shown-column count.
    int Tag() const { return tag_; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    ScreenContext& screens_;
    DataListModel* model_;
    QString hint_;
    int tag_ = 0;
};

// Creates the list of the slot on the page form, registers it with the page's list indexes and gives it its
// first row count. Nothing for a slot whose list cannot be made (logged).
TDataListView* HistoryDataCreate(ScreenContext& screens, QWidget* form, PageModel& page, int slot);

// Sets the row count of every list "MyList" + list below root.
void SetDataListRows(QWidget* root, int list, int rows);

// The pop-up menu every list of a page form carries ("PopupMenu1"), made on first use.
QMenu* DataListPopupMenu(ScreenContext& screens, QWidget* form);
// Its commands, on the list description selected last.
void OutExcelClick(ScreenContext& screens);
void P1Click(ScreenContext& screens);
void W2Click(ScreenContext& screens);

} // namespace tarvo
