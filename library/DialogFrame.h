#pragma once
// The frame both dialogs of the library share.

class QDialog;

// A fixed dialog border with a close box, centred on the screen when it opens.
void SetFixedDialogFrame(QDialog& dialog);
