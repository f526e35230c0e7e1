#pragma once
// What shows a keyboard user where the focus is, for every window of the
// program at once. The desktop's own style draws a list, tree or table the
// same with and without the focus (its current row only after some keys),
// and a field reached by Tab from outside its scroll area may stay out of
// sight. Installed once on the application, before the first window:
// - a list, tree or table with the focus has a frame in the highlight colour
//   and its current row framed; without the focus its selection is pale;
// - one that takes the focus from the keyboard without a current row gets its
//   first row as the current one (not selected, as Down would leave it);
// - a field that takes the focus is scrolled into sight in every scroll area
//   around it (the area's content itself, a map larger than its box, is not).
class QApplication;

namespace o4ui {

void InstallFocusCues(QApplication& app);

} // namespace o4ui
