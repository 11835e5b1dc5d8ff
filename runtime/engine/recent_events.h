// The runtime's list of recent events (link connects and losses, load failures): rows of a time stamp and a text.
// The main window counts them in its status bar; the events window shows and empties them. Main thread only.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace tarvo {

struct OccurrenceItem {
    QString when;   // date and time, date first
    QString text;
};

class RecentEvents final : public QObject {
    Q_OBJECT
public:
    // Appends one row stamped with the current date and time.
    void Add_OccurrenceItems(const QString& text);
    int Count() const { return static_cast<int>(items_.size()); }
    const QList<OccurrenceItem>& Items() const { return items_; }
    void Clear();

    // Tests fix the clock.
    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

signals:
    // After every change (a row added, the list emptied); the events window keeps its view with it.
    void changed();

private:
    QList<OccurrenceItem> items_;
    std::function<QDateTime()> clock_;
};

} // namespace tarvo
