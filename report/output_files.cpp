/*
 * Gives the names and places of Tabrix's output files, the text that reports a written file, and
 * the logo's path. It also holds the two settings of the process: the allocator thresholds and the
 * unattended flag.
 */
#include "report/output_files.h"

#include "platform/core/locations.h"

#include <QDir>
#include <QFileInfo>
#include <malloc.h>

namespace tarvo::report {

QString SafeFileStem(const QString& title)
{
    static const QString reserved = QStringLiteral("/\\:*?\"<>|");
    QString stem;
    // Each control, format or reserved character becomes '_': "A/B:C" gives "A_B_C".
    for (const QChar c : title)
        stem += c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || reserved.contains(c)
                    ? QLatin1Char('_')
                    : c;
    stem = stem.trimmed();
    // Dots are stripped after trimming, so " ..x" gives "x".
    while (stem.startsWith('.'))
        stem.remove(0, 1);
    // Trimmed again, since the cut at 60 may leave a trailing space.
    stem = stem.left(60).trimmed();
    return stem.isEmpty() ? QStringLiteral("Export") : stem;
}

QString NewDocumentPath(const QString& title, const QString& suffix)
{
    const QString folder = platform::DocumentsDirectory();
    if (!QDir().mkpath(folder))
        return {};
    const QString stem = QDir(folder).filePath(SafeFileStem(title));
    QString path = stem + suffix;
    // The suffix counts up from 2 until the name is free; isSymLink also catches a dangling link,
    // which exists() reports as missing.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + QStringLiteral(" (%1)").arg(n) + suffix;
    return path;
}

QString WrittenMessage(int languageDigit, const QString& path)
{
    return (languageDigit == 0 ? QStringLiteral("已输出到 ") : QStringLiteral("Written to ")) + path;
}

QString LogoPath() { return platform::ProgramDirectory() + QStringLiteral("Tabrix.JPG"); }

void KeepFreedMemory()
{
    // The largest threshold the C library takes; the page buffers are 16 MB and a little more.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // 32 << 20 is 32 MiB, above the 16 MB buffers so they come from the heap; freed memory up to
    // 64 MiB stays with the process.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// Only the exact value "1" counts; any other value or none means someone is at the screen.
bool Unattended() { return qEnvironmentVariable("TARVO_TABRIX_UNATTENDED") == QLatin1String("1"); }

} // namespace tarvo::report
