#pragma once

#include <QIcon>
#include <QPixmap>

// The button image list `ilButtons`, in its index order.
enum class ButtonImage {
    Phase1 = 0,
    Phase2,
    Settings,
    Run,
    Stop,
    Pause,
    Hamburger,
    Cancel,
    Confirm,
    LogViewer
};

// The icon of a button image, drawn from its vector picture at whatever size the button asks.
QIcon ButtonIcon(ButtonImage image);

// A dialog picture, 128 x 128: 0 Confirm, 1 Info, 2 Question, 3 Critical; a null pixmap for any
// other index. Drawn from its vector picture at the given device pixel ratio, so it stays sharp
// on a scaled screen.
QPixmap DialogImage(int index, qreal devicePixelRatio = 1.0);

// Where the pictures live in the resources, for style sheets and tests.
QString ButtonImagePath(ButtonImage image);
QString DialogImagePath(int index);
