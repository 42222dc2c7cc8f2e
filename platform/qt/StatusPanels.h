#pragma once
// Status-bar panels at exact places, as the original status bar has them: each panel begins
// where the one before it ends (no gap, no margin) and the last runs to the right edge. Qt's
// status bar puts its own spacing around the widgets it lays out, so the panels sit in a row
// of their own that always covers the whole bar.

#include <QString>

#include <vector>

class QLabel;
class QStatusBar;

// Makes one sunken panel per width (in pixels) followed by the last one, which takes the rest;
// their object names are namePrefix followed by the panel's index.
std::vector<QLabel*> BuildStatusPanels(QStatusBar& bar, const std::vector<int>& widths, const QString& namePrefix);
