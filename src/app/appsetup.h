#pragma once
// What the program sets on its application object before the window is
// made: its names, its desktop entry, and hints that show at once in their
// colours. The program's entry and the start-up benchmark share it.

class QApplication;

namespace trevant {

void SetUpApplication(QApplication &app);

} // namespace trevant
