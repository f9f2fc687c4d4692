// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's input while a "Go!" run holds the GUI thread. It is looked at now and
// then but never acted on: Esc asks the run to stop, and everything else that
// arrives meanwhile is dropped, so that none of it happens once the run ends (a
// click on "Go!" would otherwise start a second run, a typed key change the width).

#include <QObject>
#include <chrono>

namespace lumirack {

class RunInput : public QObject {
public:
    // Often enough that Esc takes effect at once to the eye, seldom enough that
    // looking costs the run nothing measurable.
    static constexpr std::chrono::milliseconds kLookInterval{50};

    // From here on, input reaches nothing in the program but this.
    RunInput();
    ~RunInput() override;
    RunInput(const RunInput&) = delete;
    RunInput& operator=(const RunInput&) = delete;

    // Asked after every strip: whether Esc was pressed. The input that arrived is
    // looked at when kLookInterval has passed since the last look.
    bool stopRequested();
    // Drops what is still waiting, at the end of the run.
    void drain();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void look();

    std::chrono::steady_clock::time_point nextLook_;
    bool stop_ = false;
};

}  // namespace lumirack
