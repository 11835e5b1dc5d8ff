/*
 * Switches input methods through the ibus command-line client, run as a child process that the
 * calling thread waits on for up to two seconds per command. Every command goes through run, which
 * looks up the client's path on first use and keeps it. Engine names come from the client's list
 * output, and names starting with "xkb:" count as keyboard layouts rather than input methods. Ime
 * hands out the object SetInputMethods installed, or the ibus one when none is installed (nullptr
 * restores it).
 */
#include "platform/input_methods.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <optional>

namespace tarvo::platform {
namespace {

Q_LOGGING_CATEGORY(lcIme, "tarvo.ime")

constexpr int kClientWaitMs = 2000;

// IBus names its engines; those whose name starts with "xkb:" are plain keyboard layouts.
class IbusInputMethods final : public InputMethods {
public:
    QStringList installed() override
    {
        QStringList names;
        for (const QString& engine : engines())
            if (!isLayout(engine))
                names << engine;
        return names;
    }

    bool activate(const QString& name) override { return run({QStringLiteral("engine"), name}).has_value(); }

    void close() override
    {
        const auto current = run({QStringLiteral("engine")});
        // When the current engine cannot be read or is already a layout, nothing happens.
        // Otherwise the first layout in the list is made current; when the list holds no layout,
        // the input method stays on.
        if (!current || isLayout(current->trimmed()))
            return;
        for (const QString& engine : engines())
            if (isLayout(engine)) {
                run({QStringLiteral("engine"), engine});
                return;
            }
    }

private:
    static bool isLayout(const QString& engine) { return engine.startsWith(QLatin1String("xkb:")); }

    QStringList engines()
    {
        QStringList names;
        if (const auto out = run({QStringLiteral("list-engine"), QStringLiteral("--name-only")}))
            for (const QString& line : out->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.trimmed().isEmpty())
                    names << line.trimmed();
        return names;
    }

    // Output of one client command, or nothing when there is no client or it failed.
    std::optional<QString> run(const QStringList& arguments)
    {
        // The lookup happens once per object, so a missing client is never looked for again and
        // every later command returns nothing at once.
        if (!looked_) {
            looked_ = true;
            client_ = QStandardPaths::findExecutable(QStringLiteral("ibus"));
        }
        if (client_.isEmpty())
            return std::nullopt;
        QProcess process;
        process.start(client_, arguments);
        if (!process.waitForFinished(kClientWaitMs) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            // A client still running after the wait is killed and waited for again, so no child is
            // left behind.
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(kClientWaitMs);
            }
            qCInfo(lcIme) << "input method client" << arguments.join(QLatin1Char(' ')) << "failed";
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    bool looked_ = false;
    QString client_;
};

InputMethods* installedMethods = nullptr;

} // namespace

InputMethods& Ime()
{
    static IbusInputMethods real;
    return installedMethods ? *installedMethods : real;
}

void SetInputMethods(InputMethods* methods) { installedMethods = methods; }

} // namespace tarvo::platform
