#pragma once

class QAbstractButton;
class QComboBox;
class QLabel;
class QWidget;

// How the windows' parts present themselves to assistive technology where Qt's own view of
// them falls short.
namespace ui {

// Each is to be called on a widget before anything changes in it: Qt makes and keeps a widget's
// view for assistive technology at its first change.

// A top-level window as a frame (Qt shows a plain widget as a filler, even a window).
void expose_as_frame(QWidget* window);

// A checkable button as a radio button labelled by `label`, whatever its exclusivity (Qt shows
// a button that is not auto-exclusive as a check box, and labels only a label's one buddy).
void expose_as_radio_button(QAbstractButton* button, QLabel* label);

// An editable combo box as one named by its accessible name, with its text as its value.
void expose_as_named_combo_box(QComboBox* combo);

}  // namespace ui
