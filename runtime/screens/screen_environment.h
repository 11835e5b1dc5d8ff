// What the page forms need from the rest of the runtime, gathered in one place the program fills in: the clock, the record buffers, and the small interfaces of the project's language lines, the main window, the
// link to the server, the alarm scan and the list hand-over. It is part of the ScreenContext; tests hand in what
// they need.
#pragma once

#include "runtime/engine/alarm_scan.h"
#include "runtime/engine/link_send_path.h"
#include "runtime/screens/screen_sides.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <functional>

namespace tarvo {

class AnnalBuffer;

struct ScreenEnvironment {
    // The language lines: the screen context hands in the loaded project's unless a caller hands in others;
    // none: no line.
    const LanguageLines* languageLines = nullptr;
    QString LanguageLine(int file, int line) const
    {
        return languageLines ? languageLines->LanguageLine(file, line) : QString();
    }
    // The main window's run options and picture; none: the objects keep their own faces, and a picture that
    // cannot be loaded has no stand-in.
    const MainWindowLook* mainWindow = nullptr;
    QString LanguageFontFace(int number) const { return mainWindow ? mainWindow->LanguageFontFace(number) : QString(); }
    QImage PlaceholderPicture() const { return mainWindow ? mainWindow->PlaceholderPicture() : QImage(); }

    // The clock the date and time objects, the trends and the refresh read (the PC clock unless a test sets another).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // The server link the pages' presses, memo texts and read schemes go over; none: not connected, and nothing
    // is sent.
    LinkSendPath* link = nullptr;
    bool LinkConnected() const { return link && link->Connected(); }

    // The runtime cycle's alarm scan; none: no alarm stands.
    const AlarmScan* alarms = nullptr;
    int CurrentAlarmNumber() const { return alarms ? alarms->CurrentAlarmNumber() : 0; }

    // The record buffers and the alarm history the data lists and trends read; none: the lists stay empty.
    AnnalBuffer* recordBuffers = nullptr;
    // The hand-over of a data list to the report program and to the database window; none: nothing is handed
    // over.
    PageListHandOver* lists = nullptr;
};

} // namespace tarvo
