#pragma once
// The application's line icons, drawn with QPainter so they take any colour
// and size without image files.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace lumo {

enum class IconKind {
    stackedCards, openBook, microphone, robot, notePencil, quiz, trophy, school, gear,
    plus, envelope, lock, shield, backArrow, errorOutline, close,
    translate, key, person, bolt, headset, clipboard, monitor, signOut, selection, bookmark,
    chevronRight, checkCircle, playCircle, play, article, flashCards, document, medal, timer, group, send,
    spellCheck, arrowForward, copy, waveform, micFilled,
};

// Draws `kind` inside `box` (drawn on a 24-unit grid scaled to the box).
void paintIcon(QPainter& painter, IconKind kind, const QRectF& box, const QColor& color);

// A pixmap icon of `kind` at `size` logical pixels.
QIcon makeIcon(IconKind kind, const QColor& color, int size = 24);

} // namespace lumo
