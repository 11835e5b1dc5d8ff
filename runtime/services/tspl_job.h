// The label printer's command language: one label becomes a job of TSPL lines (CLS, DIRECTION 1, one BITMAP per
// text, BARCODE for the bar code, PRINT 1,1 and, when asked, FORMFEED). Texts are drawn with a screen font into
// 1-bit bitmaps, so any character the font has can print; the only text that enters a command line is the bar-code
// content, which must be printable ASCII and has its quotes escaped.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace tarvo {

// One entry of the label item table, as the window fills it for the print being made.
struct TTSCOutRecord {
    qint16 x = 0;
    qint16 y = 0;
    qint16 h = 0;
    bool used = false;
    QString text;
    bool barcode = false;
};

struct TsplOptions {
    int codeType = 128;   // bar-code type, written as its decimal text ("128")
    int narrow = 2;
    int wide = 3;
    bool formFeed = false;
    QString fontFamily = QStringLiteral("标楷体");
};

// The text as a TSPL string literal: quoted, each '"' written as \["]. Nothing when it holds a character outside
// 0x20..0x7E, which could end the line or the string and start a command of its own.
std::optional<QByteArray> TsplQuoted(const QString& text);

// True when every character of text lies in 0x20..0x7E.
bool IsPrintableAscii(const QString& text);

// "BITMAP x,y,widthBytes,height,0," + rows of the text drawn h dots high in bold (a set bit prints nothing, a clear
// bit prints a dot) + CR LF. Empty when h is not positive or the text is empty.
QByteArray TextBitmapCommand(int x, int y, int h, const QString& text, const QString& fontFamily);

// The job for the used items in the order given. Fails (nothing returned, *error set) when the bar-code item's text
// is not printable ASCII.
std::optional<QByteArray> BuildTsplLabel(const std::vector<TTSCOutRecord>& items, const TsplOptions& options,
                                         QString* error);

// The job of the feed button: one blank label.
QByteArray TsplFormFeedJob();

} // namespace tarvo
