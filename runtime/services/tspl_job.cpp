/*
 * Turns a label's item table into one TSPL job as bytes. BuildTsplLabel walks the items in order:
 * a text item becomes a BITMAP command through TextBitmapCommand, which draws the text into a
 * grayscale image and packs it into bits, and the bar-code item becomes a BARCODE line whose
 * content comes from TsplQuoted. A bar-code text that is not printable ASCII stops the whole job,
 * and Visible makes that text readable for the error message.
 */
#include "runtime/services/tspl_job.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace tarvo {
namespace {

// Every command line ends with CR LF, including the line after a bitmap's raw rows.
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// The text with every character outside 0x20..0x7E written as \x{NN}, for a log line.
QString Visible(const QString& text)
{
    QString out;
    for (const QChar ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            out += QStringLiteral("\\x{%1}").arg(ch.unicode(), 0, 16);
        else
            out += ch;
    }
    return out;
}

} // namespace

bool IsPrintableAscii(const QString& text)
{
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return false;
    return true;
}

std::optional<QByteArray> TsplQuoted(const QString& text)
{
    if (!IsPrintableAscii(text))
        return std::nullopt;
    QByteArray out = "\"";
    for (const QChar ch : text) {
        // Only the double quote needs escaping here, since the range check has already kept out
        // CR, LF and every other byte that could break the line; for example ab"c becomes
        // "ab\["]c".
        if (ch == u'"')
            out += "\\[\"]";
        else
            out += static_cast<char>(ch.unicode());
    }
    out += '"';
    return out;
}

QByteArray TextBitmapCommand(int x, int y, int h, const QString& text, const QString& fontFamily)
{
    if (h <= 0 || text.isEmpty())
        return {};
    QFont font(fontFamily);
    font.setPixelSize(h);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    // At least one dot wide, so an image is always made, and rounded up to whole bytes: an advance
    // of 13 dots gives 2 bytes and a 16-dot image whose 3 spare columns stay white.
    const int width = std::max(1, metrics.horizontalAdvance(text));
    const int widthBytes = (width + 7) / 8;

    QImage image(widthBytes * 8, h, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, image.width(), h), Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    QByteArray out = QStringLiteral("BITMAP %1,%2,%3,%4,0,").arg(x).arg(y).arg(widthBytes).arg(h).toLatin1();
    out.reserve(out.size() + widthBytes * h + 2);
    for (int row = 0; row < h; ++row) {
        const uchar* line = image.constScanLine(row);
        for (int b = 0; b < widthBytes; ++b) {
            // A byte starts with every bit set (no dot); each pixel darker than mid-gray clears
            // its bit, with the leftmost pixel in the top bit.
            uchar bits = 0xFF;
            for (int i = 0; i < 8; ++i)
                if (line[b * 8 + i] < 128)
                    bits &= static_cast<uchar>(~(0x80 >> i));
            out += static_cast<char>(bits);
        }
    }
    out += kLineEnd;
    return out;
}

std::optional<QByteArray> BuildTsplLabel(const std::vector<TTSCOutRecord>& items, const TsplOptions& options,
                                         QString* error)
{
    // Every job starts from a cleared buffer; unused items are skipped, and an empty or
    // zero-height text item adds nothing.
    QByteArray job = QByteArrayLiteral("CLS\r\nDIRECTION 1\r\n");
    for (const TTSCOutRecord& item : items) {
        if (!item.used)
            continue;
        if (!item.barcode) {
            job += TextBitmapCommand(item.x, item.y, item.h, item.text, options.fontFamily);
            continue;
        }
        const auto content = TsplQuoted(item.text);
        if (!content) {
            *error = QStringLiteral("the bar-code text \"%1\" holds characters other than printable ASCII")
                         .arg(Visible(item.text));
            return std::nullopt;
        }
        job += QStringLiteral("BARCODE %1,%2,\"%3\",%4,0,0,%5,%6,")
                   .arg(item.x)
                   .arg(item.y)
                   .arg(options.codeType)
                   .arg(item.h)
                   .arg(options.narrow)
                   .arg(options.wide)
                   .toLatin1();
        job += *content;
        job += kLineEnd;
    }
    job += QByteArrayLiteral("PRINT 1,1\r\n");
    if (options.formFeed)
        job += QByteArrayLiteral("FORMFEED\r\n");
    return job;
}

QByteArray TsplFormFeedJob() { return QByteArrayLiteral("FORMFEED\r\n"); }

} // namespace tarvo
