#pragma once
// What the window's controls make of a configuration, without a window: the
// value each kind of control shows for a key and gives back. The window's
// binding shows and takes by these rules; `config resave --as-editor` writes
// what they give for a file.
#include "pages/control_row.h"
#include "params/parameter_store.h"

namespace pellumar::pages {

// Whether a check box of this binding is checked for value, and the code it
// writes back.
bool checkBoxChecked(Bind bind, int value);
int checkBoxCode(Bind bind, bool checked);

// The store that the controls of a window fresh from the built-in defaults
// give back after showing loaded: numbers through the 15 significant digits
// of their boxes, codes through their radio groups and lists (a code without
// a choice as its rule says), check boxes as 1 or 0. Keys without a control
// keep their values; the editor's rules are not applied. Throws
// std::runtime_error naming the key when a box could not give its number
// back (one that rounds beyond the largest double), as the window cannot.
ParameterStore throughTheControls(const ParameterStore& loaded);

// What the window writes for loaded: through its controls, then its rules.
ParameterStore editorWrites(const ParameterStore& loaded);

}  // namespace pellumar::pages
