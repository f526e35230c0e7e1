#pragma once
// A control whose changes come in runs: a drag with a mouse button held, a
// key held down (its auto-repeat), a spin box's arrow held. Each run is one
// user action: the failures its steps raise (ReportDataError) are said
// together in one box when the run ends, not one box per step. A run ends when
// its button or key is let go, or when the control loses the input to a box
// or window of its own.
class QWidget;

namespace o4ui {

// Watches Control and the widgets it holds (a list's viewport).
void OneActionPerRun(QWidget* control);
// True while a run is under way one of whose steps failed: its further steps
// need not try again (a server that does not answer may keep each waiting),
// the run's box says what was not done.
bool InFailedRun();

} // namespace o4ui
