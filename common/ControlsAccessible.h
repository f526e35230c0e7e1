#pragma once
// What a screen reader gets of the shared controls: the colour button is a
// push button that says its colour; the direction picker holds its angles
// (the azimuth, and the altitude in the full form) as values a reader reads
// and sets.

namespace o4 {

// Puts the interfaces in place for every button and picker (once per process;
// each control's constructor calls it).
void InstallControlsAccessible();

} // namespace o4
