#pragma once
// The program's Qt application object. Qt cannot unwind an exception through its event loop:
// one that leaves an event handler, a timer or a queued call is caught in the event dispatch,
// logged and shown in a message box, and the loop goes on.
#include <QApplication>

#include <functional>
#include <memory>

namespace Tellurix {

class DesktopApplication : public QApplication {
public:
    // Sets the application attributes that must precede the object (shared GL contexts),
    // makes it, and puts the C library's numeric locale back to "C", which Qt's application
    // object takes from the environment.
    static std::unique_ptr<DesktopApplication> Create(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    DesktopApplication(int& argc, char** argv);
};

// Runs `fn`; an exception it throws is reported (log, standard error, message box) and not
// passed on. `where` names the boundary in the report. Answers false when `fn` threw.
bool RunAtEventLoopBoundary(const char* where, const std::function<void()>& fn);

} // namespace Tellurix
