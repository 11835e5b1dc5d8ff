// Instance slots: up to eight runtimes run side by side on one PC, each holding one numbered slot for its whole
// run. A slot is a lock file under the system directory; a slot whose holder died is free again.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace tarvo::platform {

class InstanceSlots {
public:
    static constexpr int kMaxInstances = 8;

    // directory defaults to SystemDirectory() + "/OPNVXr".
    explicit InstanceSlots(QString directory = {});
    ~InstanceSlots();

    // Takes the lowest free slot 1..8 and holds it until release() or destruction. 0 when all eight are taken.
    int acquire();
    void release();
    int number() const { return number_; }

private:
    QString dir_;
    std::unique_ptr<QLockFile> lock_;
    int number_ = 0;
};

} // namespace tarvo::platform
