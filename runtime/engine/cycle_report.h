// How the runtime cycle tells the operator what happened. The cycle reports; the main window shows: its
// report (MessageBoxReport) puts each in a message box. A report that asks returns the operator's answer.
#pragma once

#include <QString>

namespace tarvo {

class CycleReport {
public:
    virtual ~CycleReport() = default;
    // A handler of the cycle failed ("PageRefresh", "FunKeyManage").
    virtual void HandlerFailed(const QString& handler) = 0;
    // A button press is refused, with the reason for the operator.
    virtual void PressRefused(const QString& reason) = 0;
    // A system function's notice.
    virtual void Notice(const QString& text) = 0;
    // A system function asks before it acts; true when the operator said yes.
    virtual bool Confirm(const QString& question) = 0;
};

// The main window's report: "TARVO" boxes for failures, notices and questions, "提示" boxes for refusals.
class MessageBoxReport final : public CycleReport {
public:
    void HandlerFailed(const QString& handler) override;
    void PressRefused(const QString& reason) override;
    void Notice(const QString& text) override;
    bool Confirm(const QString& question) override;
};

} // namespace tarvo
