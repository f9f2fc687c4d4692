// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's title: the text of the task-bar entry and the caption of every
// error box (the window's own caption is its own).

#include <QString>

namespace lumirack {

// The title a program file gives: its name after the last '/' or '\', cut at the
// first full stop, the first character in upper case and the rest in lower case
// ("VIEWER.EXE" and "/usr/bin/viewer" both give "Viewer").
QString titleFromProgramPath(const QString& path);

// The title of this run of the program; empty until set at start-up.
QString applicationTitle();
void setApplicationTitle(const QString& title);

}  // namespace lumirack
