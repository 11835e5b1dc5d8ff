/*
 * Stamps event rows with a locale short date and a 24-hour time, and emits changed after each
 * append or clear.
 */
#include "runtime/engine/recent_events.h"

#include <QLocale>

namespace tarvo {

void RecentEvents::Add_OccurrenceItems(const QString& text)
{
    // A clock set through SetClock replaces the system time, so stamps become predictable.
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
    const QLocale locale;
    items_.push_back({locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          now.time().toString(QStringLiteral("HH:mm:ss")),
                      text});
    emit changed();
}

void RecentEvents::Clear()
{
    items_.clear();
    emit changed();
}

} // namespace tarvo
