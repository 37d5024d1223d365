#pragma once
// The window's keyboard shortcuts and the view's right-click menu. The view
// itself handles no keys; every shortcut belongs to the window and does what
// its button does.

class QPushButton;

namespace Lp {

class MainWin;

// The buttons the window keeps in no field.
struct WindowButtons {
    QPushButton* open = nullptr;
    QPushButton* fit = nullptr;
    QPushButton* zoomOut = nullptr;
    QPushButton* zoomIn = nullptr;
};

void addShortcuts(MainWin& win, const WindowButtons& buttons);

// Moves to the next (step 1) or previous (step -1) page through the page
// chooser, as if the user had picked it there; nothing past either end or
// while the chooser is hidden.
void stepPage(MainWin& win, int step);

} // namespace Lp
