#pragma once
// An empty window title shows empty. Qt's platform layer puts the application's name ("Timer")
// in place of an empty title; a title of one zero-width space shows as the blank it is meant
// to be. The widget's own windowTitle() stays as set.

class QWidget;

// From now on, whenever window's title is empty, its platform window gets the blank title.
void KeepEmptyTitleBlank(QWidget& window);

// What the platform window is given for an empty title.
inline constexpr char16_t BlankTitle = u'\u200B';
