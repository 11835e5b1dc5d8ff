/*
 * Lists, switches on and switches off IBus input methods by running the ibus command-line client
 * with argument lists and reading its text output. Every request goes through run, which finds the
 * client once and hands back its output, or nothing, through the caller's context. engines turns
 * the list-engine output into names, and the public calls filter or pick among them. Ime hands out
 * the real layer unless SetInputMethods has installed another.
 */
#include "platform/core/input_methods.h"

#include "platform/core/child_process.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <optional>

namespace tarvo::platform {
namespace {

Q_LOGGING_CATEGORY(lcIme, "tarvo.ime")

constexpr int kClientWaitMs = 2000;

using Output = std::function<void(const std::optional<QString>&)>;

// IBus names its engines; those whose name starts with "xkb:" are plain keyboard layouts.
class IbusInputMethods final : public InputMethods {
public:
    void listInstalled(QObject* context, std::function<void(const QStringList&)> done) override
    {
        // Layout engines (xkb:...) are dropped. A failed or missing client yields an empty list,
        // which passes through as no input methods.
        engines(context, [done](const QStringList& all) {
            QStringList names;
            for (const QString& engine : all)
                if (!isLayout(engine))
                    names << engine;
            done(names);
        });
    }

    void activate(const QString& name, QObject* context, std::function<void(bool)> done) override
    {
        // Success is the client command succeeding; its output is not looked at.
        run({QStringLiteral("engine"), name}, context,
            [done](const std::optional<QString>& out) { done(out.has_value()); });
    }

    void close() override
    {
        // Nothing waits for the switch: the application object owns the runs.
        QObject* owner = QCoreApplication::instance();
        // With no argument the client prints the current engine. close does nothing when that
        // fails or when a keyboard layout is already on.
        run({QStringLiteral("engine")}, owner, [this, owner](const std::optional<QString>& current) {
            if (!current || isLayout(current->trimmed()))
                return;
            engines(owner, [this, owner](const QStringList& all) {
                // Switches to the first layout in list order and stops; when no layout engine is
                // listed, the input method stays on.
                for (const QString& engine : all)
                    if (isLayout(engine)) {
                        run({QStringLiteral("engine"), engine}, owner, [](const std::optional<QString>&) {});
                        return;
                    }
            });
        });
    }

private:
    static bool isLayout(const QString& engine) { return engine.startsWith(QLatin1String("xkb:")); }

    void engines(QObject* context, std::function<void(const QStringList&)> done)
    {
        run({QStringLiteral("list-engine"), QStringLiteral("--name-only")}, context,
            [done](const std::optional<QString>& out) {
                QStringList names;
                // Each non-blank line, trimmed, is one engine name.
                if (out)
                    for (const QString& line : out->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                        if (!line.trimmed().isEmpty())
                            names << line.trimmed();
                done(names);
            });
    }

    // Output of one client command, or nothing when there is no client or it failed.
    void run(const QStringList& arguments, QObject* context, Output done)
    {
        // The client is looked up on the first run only, and an empty result is remembered too, so
        // a client installed later is not picked up.
        if (!looked_) {
            looked_ = true;
            client_ = QStandardPaths::findExecutable(QStringLiteral("ibus"));
        }
        if (client_.isEmpty()) {
            // Answered through the event loop rather than at once, so done never runs inside the
            // caller's own call and does not run once context has gone.
            QTimer::singleShot(0, context, [done] { done(std::nullopt); });
            return;
        }
        RunChild(client_, arguments, kClientWaitMs, context, [arguments, done](const ChildOutcome& outcome) {
            if (!outcome.ok()) {
                qCInfo(lcIme) << "input method client" << arguments.join(QLatin1Char(' ')) << "failed";
                done(std::nullopt);
                return;
            }
            done(QString::fromUtf8(outcome.out));
        });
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
