#pragma once
// What the window tells screen readers beyond the widgets' own defaults.

namespace pellumar::ui {

// Editable lists are announced by their caption, with the chosen item as
// their value (by default some platforms announce the item as the name).
// Installed once per process; later calls do nothing.
void installCaptionedLists();

}  // namespace pellumar::ui
