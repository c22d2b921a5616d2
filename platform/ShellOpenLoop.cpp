// The opener followed on a Qt event loop: apart from ShellOpen.cpp, so that
// the show, which has no Qt, does not link it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "ShellOpen.h"

namespace vexa {

void OpenWithDesktop(const std::string& target, std::function<void(bool opened)> done) {
    const auto outcome = StartOpener(target);
    if (outcome->load() == OpenOutcome::Failed || !QCoreApplication::instance()) {
        done(outcome->load() != OpenOutcome::Failed);
        return;
    }
    // Looked at on the caller's loop until it is known; the timer belongs
    // to the application, so that a dialog closed meanwhile is no matter
    // (`done` must then keep to what still exists).
    auto* poll = new QTimer(QCoreApplication::instance());
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, outcome, since, done = std::move(done)] {
        const OpenOutcome now = outcome->load();
        if (now == OpenOutcome::Running && since->elapsed() < kOpenerPatienceMs) return;
        poll->stop();
        poll->deleteLater();
        done(now != OpenOutcome::Failed);
    });
    poll->start(50);
}

}  // namespace vexa
