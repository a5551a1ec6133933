#pragma once
// The help texts of the status bar's third pane: a view pushes a hint while the user hovers
// or drags and pops it afterwards; the pane shows the newest hint or the default text.
#include <deque>
#include <functional>
#include <string>

namespace Tellurix {

class StatusHintStack {
public:
    // Where the texts go (the main frame's third pane); none writes nothing.
    using Sink = std::function<void(const std::string&)>;
    explicit StatusHintStack(Sink sink = {}) : sink(std::move(sink)) {}

    void Push(const std::string& text);
    // Drops the newest hint when there is one; the pane shows the top either way.
    void Pop();
    const std::string& Top() const { return hints.empty() ? defaultText : hints.back(); }
    // Writes the top even while inactive.
    void Show();
    size_t Size() const { return hints.size(); }
    void SetSink(Sink s) { sink = std::move(s); }

    std::string defaultText;
    bool active = true;   // only an active stack writes

private:
    void Write(const std::string& text);
    Sink sink;
    std::deque<std::string> hints;
};

// A view with hint stacks: the main frame has it write the third pane each time it shows it.
class StatusHintOwner {
public:
    virtual void ShowStatusHints() = 0;
protected:
    virtual ~StatusHintOwner() = default;
};

} // namespace Tellurix
