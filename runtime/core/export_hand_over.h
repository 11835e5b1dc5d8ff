// Handing a print or export job to the report program Tabrix: the request goes onto the clipboard as plain text
// and Tabrix is started from beside the running executable; nothing waits for it or hears back. A page picture
// travels as "OPTemp.Bmp" in the private exchange folder that Tabrix takes it from.
#pragma once

#include "protocol/export_request.h"
#include "runtime/core/annal_buffer_form.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace tarvo {

// The request of the record buffer window: the buffer's file, twelve columns (date, time and the ten words) with
// the captions handed over or, where one is missing, "日 期", "时 间", "资料1" .. ("Date", "Time", "Data1" ..).
exporting::ExportRequest RecordBufferRequest(const RecordBufferExport& e);

// Puts the request on the clipboard and starts Tabrix. False (with a log line) when Tabrix cannot be started.
bool HandOverExport(const exporting::ExportRequest& request);

// Page picture print: saves the page into the exchange folder and hands over a picture job with the project's
// screen size. False when the picture cannot be saved or Tabrix not started ("您好象还没有安装打印机 ?" is shown).
bool HandOverPicture(const QImage& page, const QString& title, int languageDigit, QSize screen);

} // namespace tarvo
