#pragma once
// The main window's side of the photo render: the render dialog's hooks into
// the main window and its editors.
class TFO4Main;
namespace o4 {
class TFO4Render;
}

// Gives Render the main window's tables, project and switches, the scene
// editors, and the project hand-over after the main window loads a project.
void ConnectRenderDialog(TFO4Main& Main, o4::TFO4Render& Render);
