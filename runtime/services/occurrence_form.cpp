/*
 * Shows the shared RecentEvents list as a two-column table of time stamp and text, and keeps the
 * table in step with that list. The constructor builds the table and the two buttons and places
 * the window. It then connects the list's changed signal to SyncRows and calls SyncRows once, so
 * rows already present appear at once. The view never edits the list. Only the confirm button
 * changes it, and that goes through the list's own Clear.
 */
#include "runtime/services/occurrence_form.h"

#include "platform/window/window_placement.h"
#include "runtime/engine/recent_events.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvo {

// Qt::CustomizeWindowHint with only WindowTitleHint gives a title bar without the standard frame
// buttons, so the window is left through its own hide button.
TOccurrenceFrm::TOccurrenceFrm(RecentEvents& events, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      events_(events)
{
    setObjectName(QStringLiteral("OccurrenceFrm"));
    setWindowTitle(QStringLiteral(" 最近发生事件"));

    auto* layout = new QVBoxLayout(this);
    Occurrence_ListView = new QTreeWidget(this);
    Occurrence_ListView->setObjectName(QStringLiteral("Occurrence_ListView"));
    Occurrence_ListView->setHeaderLabels({QStringLiteral("事 件 时 间"), QStringLiteral("事 件 表 达")});
    Occurrence_ListView->setColumnWidth(0, 176);
    Occurrence_ListView->setColumnWidth(1, 338);
    Occurrence_ListView->setRootIsDecorated(false);
    Occurrence_ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    Occurrence_ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Occurrence_ListView->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));
    // The smallest size is the two set column widths plus 8, so both columns still fit when the
    // window is shrunk.
    Occurrence_ListView->setMinimumSize(176 + 338 + 8, 240);
    layout->addWidget(Occurrence_ListView);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确认事件(&A)"), this);
    ok->setObjectName(QStringLiteral("BitBtnOK"));
    // Neither button becomes the dialog's default on focus, so pressing Enter cannot empty the
    // list by accident.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TOccurrenceFrm::BitBtnOKClick);
    buttons->addWidget(ok);
    auto* hideButton = new QPushButton(QStringLiteral("隐藏(&H)"), this);
    hideButton->setObjectName(QStringLiteral("BitBtnNO"));
    hideButton->setAutoDefault(false);
    connect(hideButton, &QPushButton::clicked, this, &TOccurrenceFrm::BitBtnNOClick);
    buttons->addWidget(hideButton);
    layout->addLayout(buttons);

    // The size is settled before placement, so the window is placed by its final size.
    adjustSize();
    platform::PlaceAboveScreenCentre(this);

    // Connected before the first sync, so no change made after the initial fill is missed.
    connect(&events_, &RecentEvents::changed, this, &TOccurrenceFrm::SyncRows);
    SyncRows();
}

void TOccurrenceFrm::SyncRows()
{
    const QList<OccurrenceItem>& items = events_.Items();
    // Rows only ever come at the end, or all go at once.
    if (Occurrence_ListView->topLevelItemCount() > items.size())
        Occurrence_ListView->clear();
    // Appends only the list items past the current row count. For example, with 3 rows shown and 5
    // items, items 3 and 4 are added. With 5 rows shown and 2 items, the view is cleared first and
    // both items are added.
    for (qsizetype i = Occurrence_ListView->topLevelItemCount(); i < items.size(); ++i)
        Occurrence_ListView->addTopLevelItem(new QTreeWidgetItem({items[i].when, items[i].text}));
}

// Empties the shared list, not the view; the rows go only when SyncRows runs on the list's change.
void TOccurrenceFrm::BitBtnOKClick() { events_.Clear(); }

void TOccurrenceFrm::BitBtnNOClick() { hide(); }

} // namespace tarvo
