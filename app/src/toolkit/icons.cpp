/*
 * Draws each IconKind as strokes and fills on a 24-unit square that paintIcon maps onto the
 * caller's box. makeIcon renders one icon into a transparent pixmap at the application's pixel
 * ratio. The default pen is a 1.8-unit round stroke in the given colour, with no brush. Cases that
 * need solid shapes or heavier lines set the brush or the pen themselves. Because save() and
 * restore() bracket the switch, those changes never reach the caller's painter. The gear is built
 * by a helper into one path, so its centre hole can be subtracted.
 */
#include "toolkit/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace lumo {

namespace {

// Builds the gear's teeth and body into `p` in grid units centred on (12, 12). The caller removes
// the hole.
void gearPath(QPainterPath& p)
{
    const QPointF c(12, 12);
    const int teeth = 8;
    // Eight teeth, one every 2π/8 = 45°.
    for (int i = 0; i < teeth; ++i) {
        const double a = i * 2 * M_PI / teeth;
        QPainterPath tooth;
        // A 3.2 by 4 tooth from y −10 to −6 around the origin. The body's radius of 6.5 overlaps
        // its inner end by 0.5, so teeth and body join.
        tooth.addRoundedRect(QRectF(-1.6, -10, 3.2, 4), 0.8, 0.8);
        // Translate is set before rotate, so each tooth turns about the origin and only then moves
        // to the centre.
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotateRadians(a);
        p.addPath(t.map(tooth));
    }
    p.addEllipse(c, 6.5, 6.5);
}

} // namespace

void paintIcon(QPainter& painter, IconKind kind, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating and then scaling makes every coordinate below a grid unit. Pen widths scale too:
    // at a 48 px box the 1.8 stroke is 3.6 px.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    // A painter keeps its own copy of the pen, so cases that change this pen's width must call
    // setPen again.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    switch (kind) {
    // The front card is filled in the stroke colour and drawn after the back one, so it hides the
    // back card's lower left.
    case IconKind::stackedCards:
        painter.drawRoundedRect(QRectF(7, 3.5, 13, 16), 2.5, 2.5);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(4, 6.5, 13, 15), 2.5, 2.5);
        break;
    // One path draws both pages and then the spine down the middle.
    case IconKind::openBook: {
        QPainterPath p;
        p.moveTo(12, 6.5);
        p.cubicTo(9.5, 4.8, 6, 4.5, 2.5, 5.2);
        p.lineTo(2.5, 19);
        p.cubicTo(6, 18.3, 9.5, 18.6, 12, 20.3);
        p.cubicTo(14.5, 18.6, 18, 18.3, 21.5, 19);
        p.lineTo(21.5, 5.2);
        p.cubicTo(18, 4.5, 14.5, 4.8, 12, 6.5);
        p.lineTo(12, 20.3);
        painter.drawPath(p);
        break;
    }
    case IconKind::microphone:
        painter.drawRoundedRect(QRectF(8.5, 2.5, 7, 12), 3.5, 3.5);
        // Arc angles are in 1/16 degree. Starting at 180° and sweeping 180° counterclockwise
        // traces the lower half of the ellipse, a cradle under the capsule.
        painter.drawArc(QRectF(5, 6, 14, 12), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(12, 18), QPointF(12, 21.5));
        painter.drawLine(QPointF(8.5, 21.5), QPointF(15.5, 21.5));
        break;
    case IconKind::robot:
        painter.drawRoundedRect(QRectF(4, 7.5, 16, 12.5), 3, 3);
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 4));
        // Filled: the antenna tip and the eyes. The brush is cleared again before the mouth and
        // the side lines.
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 3.3), 1.3, 1.3);
        painter.drawEllipse(QPointF(9, 12.8), 1.4, 1.4);
        painter.drawEllipse(QPointF(15, 12.8), 1.4, 1.4);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(9.5, 16.6), QPointF(14.5, 16.6));
        painter.drawLine(QPointF(2, 12), QPointF(2, 15.5));
        painter.drawLine(QPointF(22, 12), QPointF(22, 15.5));
        break;
    case IconKind::notePencil: {
        QPainterPath page;
        // The page outline stops at (13, 3.5) and (20.5, 12), leaving its top-right corner open
        // for the pencil.
        page.moveTo(13, 3.5);
        page.lineTo(5.5, 3.5);
        page.quadTo(3.5, 3.5, 3.5, 5.5);
        page.lineTo(3.5, 18.5);
        page.quadTo(3.5, 20.5, 5.5, 20.5);
        page.lineTo(18.5, 20.5);
        page.quadTo(20.5, 20.5, 20.5, 18.5);
        page.lineTo(20.5, 12);
        painter.drawPath(page);
        QPainterPath pencil;
        // The pencil is a closed outline running down to its tip at (8.8, 15.2).
        pencil.moveTo(18, 3);
        pencil.lineTo(21, 6);
        pencil.lineTo(12.5, 14.5);
        pencil.lineTo(8.8, 15.2);
        pencil.lineTo(9.5, 11.5);
        pencil.closeSubpath();
        painter.drawPath(pencil);
        break;
    }
    case IconKind::quiz: {
        painter.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        QPainterPath q;
        q.moveTo(9.5, 9.5);
        // Two curves draw the question mark's hook. The filled dot below completes it.
        q.cubicTo(9.5, 6.5, 14.5, 6.5, 14.5, 9.5);
        q.cubicTo(14.5, 11.5, 12, 11.5, 12, 13.8);
        painter.drawPath(q);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 16.8), 0.9, 0.9);
        break;
    }
    case IconKind::trophy: {
        QPainterPath cup;
        cup.moveTo(7, 3.5);
        cup.lineTo(17, 3.5);
        cup.lineTo(17, 9);
        cup.cubicTo(17, 12.5, 14.5, 14.5, 12, 14.5);
        cup.cubicTo(9.5, 14.5, 7, 12.5, 7, 9);
        cup.closeSubpath();
        painter.drawPath(cup);
        // Handles: the left arc sweeps from 90° to 270°, and the right one from 270° through 0° to
        // 90°.
        painter.drawArc(QRectF(3, 5, 5, 5.5), 90 * 16, 180 * 16);
        painter.drawArc(QRectF(16, 5, 5, 5.5), 270 * 16, 180 * 16);
        painter.drawLine(QPointF(12, 14.5), QPointF(12, 18));
        painter.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
        painter.drawLine(QPointF(9, 18), QPointF(15, 18));
        break;
    }
    case IconKind::school: {
        QPainterPath cap;
        // The cap's top is a diamond. The brim curve hangs below it, and a line on the right draws
        // the tassel.
        cap.moveTo(12, 4);
        cap.lineTo(22.5, 9);
        cap.lineTo(12, 14);
        cap.lineTo(1.5, 9);
        cap.closeSubpath();
        painter.drawPath(cap);
        QPainterPath brim;
        brim.moveTo(6, 11.2);
        brim.lineTo(6, 16);
        brim.cubicTo(8, 18.5, 16, 18.5, 18, 16);
        brim.lineTo(18, 11.2);
        painter.drawPath(brim);
        painter.drawLine(QPointF(21, 9.5), QPointF(21, 15));
        break;
    }
    case IconKind::gear: {
        QPainterPath p;
        // WindingFill makes the overlapping teeth and body add up to one solid shape instead of
        // cancelling where they cross.
        p.setFillRule(Qt::WindingFill);
        gearPath(p);
        // No pen: the gear is a pure fill, and an outline would thicken the teeth.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 12), 2.8, 2.8);
        // A hole of radius 2.8 is cut from the body of radius 6.5.
        painter.drawPath(p.subtracted(hole));
        break;
    }
    case IconKind::plus:
        // The plus uses a heavier 2.2 stroke.
        pen.setWidthF(2.2);
        painter.setPen(pen);
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case IconKind::envelope:
        painter.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        // The flap is a V from the two upper corners down to the middle.
        painter.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
        break;
    case IconKind::lock:
        painter.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // Start 0 and sweep 180° gives the upper half, the shackle. The two short lines carry it
        // down to the body.
        painter.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
        painter.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
        painter.drawLine(QPointF(16, 8.5), QPointF(16, 10.5));
        painter.drawLine(QPointF(12, 14.5), QPointF(12, 16.5));
        break;
    case IconKind::shield: {
        QPainterPath p;
        p.moveTo(12, 2.5);
        p.lineTo(19.5, 5.5);
        p.lineTo(19.5, 11);
        p.cubicTo(19.5, 16, 16, 19.5, 12, 21.5);
        p.cubicTo(8, 19.5, 4.5, 16, 4.5, 11);
        p.lineTo(4.5, 5.5);
        p.closeSubpath();
        painter.drawPath(p);
        // A tick inside the shield outline.
        painter.drawPolyline(QPolygonF({QPointF(8.5, 11.8), QPointF(11, 14.3), QPointF(15.8, 9.3)}));
        break;
    }
    case IconKind::backArrow:
        pen.setWidthF(2);
        painter.setPen(pen);
        painter.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        // The arrow's head is a chevron whose point lies on the shaft's end at (4.5, 12).
        painter.drawPolyline(QPolygonF({QPointF(11, 5.5), QPointF(4.5, 12), QPointF(11, 18.5)}));
        break;
    case IconKind::errorOutline:
        painter.drawEllipse(QPointF(12, 12), 9.2, 9.2);
        painter.drawLine(QPointF(12, 7), QPointF(12, 13));
        painter.setBrush(color);
        // Filled dot of the exclamation mark below the vertical stroke.
        painter.drawEllipse(QPointF(12, 16.5), 0.6, 0.6);
        break;
    case IconKind::close:
        pen.setWidthF(2);
        painter.setPen(pen);
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case IconKind::translate: {
        // The left glyph is built from a bar, a stem and two diagonal strokes. The right glyph is
        // an A with its crossbar.
        painter.drawLine(QPointF(3, 5.5), QPointF(13, 5.5));
        painter.drawLine(QPointF(8, 3), QPointF(8, 5.5));
        QPainterPath s;
        s.moveTo(11, 5.5);
        s.cubicTo(10, 10, 7, 13, 3.5, 14.5);
        painter.drawPath(s);
        painter.drawLine(QPointF(6, 9), QPointF(11.5, 14));
        QPainterPath a;
        a.moveTo(12.5, 21);
        a.lineTo(16.5, 11);
        a.lineTo(20.5, 21);
        painter.drawPath(a);
        painter.drawLine(QPointF(14, 17.5), QPointF(19, 17.5));
        break;
    }
    case IconKind::key:
        // The ring is at the lower left. The shaft runs to the upper right, and two short bits
        // cross it.
        painter.drawEllipse(QPointF(8, 15), 4.5, 4.5);
        painter.drawLine(QPointF(11.3, 11.7), QPointF(20, 3));
        painter.drawLine(QPointF(16.5, 6.5), QPointF(19.5, 9.5));
        painter.drawLine(QPointF(14.3, 8.7), QPointF(16.3, 10.7));
        break;
    case IconKind::person: {
        // The head circle above a curved shoulder line.
        painter.drawEllipse(QPointF(12, 8), 4, 4);
        QPainterPath b;
        b.moveTo(4, 21);
        b.cubicTo(4, 15.5, 8, 13.5, 12, 13.5);
        b.cubicTo(16, 13.5, 20, 15.5, 20, 21);
        painter.drawPath(b);
        break;
    }
    case IconKind::bolt: {
        QPainterPath b;
        // The bolt is one closed zigzag outline, stroked but not filled.
        b.moveTo(13.5, 2.5);
        b.lineTo(5, 13.5);
        b.lineTo(11.5, 13.5);
        b.lineTo(10.5, 21.5);
        b.lineTo(19, 10.5);
        b.lineTo(12.5, 10.5);
        b.closeSubpath();
        painter.drawPath(b);
        break;
    }
    case IconKind::headset: {
        QPainterPath arc;
        // The headband arc starts and ends at height 15, inside the ear cups drawn below it.
        arc.moveTo(4, 15);
        arc.lineTo(4, 12);
        arc.cubicTo(4, 2, 20, 2, 20, 12);
        arc.lineTo(20, 15);
        painter.drawPath(arc);
        painter.drawRoundedRect(QRectF(3, 13, 4, 7), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(17, 13, 4, 7), 1.5, 1.5);
        break;
    }
    case IconKind::clipboard:
        painter.drawRoundedRect(QRectF(5, 4.5, 14, 17), 2.5, 2.5);
        // The clip, a small rounded rect, overlaps the board's top edge.
        painter.drawRoundedRect(QRectF(8.5, 2.5, 7, 4), 1.5, 1.5);
        painter.drawLine(QPointF(8.5, 11.5), QPointF(15.5, 11.5));
        painter.drawLine(QPointF(8.5, 15.5), QPointF(13.5, 15.5));
        break;
    case IconKind::monitor:
        // The screen, then the neck and the foot of the stand.
        painter.drawRoundedRect(QRectF(2.5, 4, 19, 12.5), 2, 2);
        painter.drawLine(QPointF(12, 16.5), QPointF(12, 20));
        painter.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
        break;
    case IconKind::signOut: {
        QPainterPath door;
        // The door is an open bracket on the left. The arrow's shaft and head come out through its
        // open side.
        door.moveTo(10, 3.5);
        door.lineTo(5, 3.5);
        door.quadTo(3.5, 3.5, 3.5, 5);
        door.lineTo(3.5, 19);
        door.quadTo(3.5, 20.5, 5, 20.5);
        door.lineTo(10, 20.5);
        painter.drawPath(door);
        painter.drawLine(QPointF(9, 12), QPointF(20.5, 12));
        QPainterPath head;
        head.moveTo(16.5, 8);
        head.lineTo(20.5, 12);
        head.lineTo(16.5, 16);
        painter.drawPath(head);
        break;
    }
    case IconKind::selection: {
        // Corner brackets of a selection with a dot in the middle.
        QPainterPath path;
        // Each moveTo starts a separate corner, so no line joins the brackets.
        path.moveTo(3, 8); path.lineTo(3, 3); path.lineTo(8, 3);
        path.moveTo(16, 3); path.lineTo(21, 3); path.lineTo(21, 8);
        path.moveTo(21, 16); path.lineTo(21, 21); path.lineTo(16, 21);
        path.moveTo(8, 21); path.lineTo(3, 21); path.lineTo(3, 16);
        painter.drawPath(path);
        painter.drawEllipse(QPointF(12, 12), 3.2, 3.2);
        break;
    }
    case IconKind::bookmark: {
        QPainterPath path;
        // Closing from (6, 21) back to the top left gives the notched ribbon end.
        path.moveTo(6, 3.5);
        path.lineTo(18, 3.5);
        path.lineTo(18, 21);
        path.lineTo(12, 16.5);
        path.lineTo(6, 21);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case IconKind::chevronRight:
        pen.setWidthF(2);
        painter.setPen(pen);
        // Heavier 2-unit stroke for the chevron.
        painter.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    case IconKind::spellCheck: {
        // "abc" as an A with a bar, then a tick below to the right.
        QPainterPath a;
        a.moveTo(3, 14);
        a.lineTo(7, 3.5);
        a.lineTo(11, 14);
        painter.drawPath(a);
        painter.drawLine(QPointF(4.5, 10.2), QPointF(9.5, 10.2));
        // The second letter is a b: a stem from 3.5 down to 14, then a bowl from 9.2 to 14.
        QPainterPath b;
        b.moveTo(13.5, 3.5);
        b.lineTo(13.5, 14);
        b.lineTo(17, 14);
        b.quadTo(19.5, 14, 19.5, 11.6);
        b.quadTo(19.5, 9.2, 17, 9.2);
        b.lineTo(13.5, 9.2);
        painter.drawPath(b);
        QPainterPath tick;
        tick.moveTo(11, 18);
        tick.lineTo(14, 21);
        tick.lineTo(21.5, 13.5);
        painter.drawPath(tick);
        break;
    }
    case IconKind::arrowForward: {
        painter.drawLine(QPointF(4, 12), QPointF(20, 12));
        QPainterPath head;
        // The head's point meets the end of the shaft at (20, 12).
        head.moveTo(13.5, 5.5);
        head.lineTo(20, 12);
        head.lineTo(13.5, 18.5);
        painter.drawPath(head);
        break;
    }
    case IconKind::copy: {
        // The front sheet. The back sheet is only its visible top and left edges, an open path.
        painter.drawRoundedRect(QRectF(8.5, 7.5, 11.5, 13.5), 2, 2);
        QPainterPath back;
        back.moveTo(15.5, 4);
        back.lineTo(6.5, 4);
        back.quadTo(4.5, 4, 4.5, 6);
        back.lineTo(4.5, 17);
        painter.drawPath(back);
        break;
    }
    case IconKind::waveform: {
        // Bar x positions: 3.5 + i·3.4, so 3.5, 6.9, 10.3, 13.7, 17.1 and 20.5. Each bar is
        // centred on y 12, so the 16-tall bar spans 4 to 20.
        const double heights[] = {4, 10, 16, 8, 13, 6};
        for (int i = 0; i < 6; ++i) {
            const double x = 3.5 + i * 3.4;
            painter.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
        }
        break;
    }
    case IconKind::micFilled:
        // The microphone with its capsule painted solid: listening now.
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(8.5, 2.5, 7, 12), 3.5, 3.5);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(5, 6, 14, 12), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(12, 18), QPointF(12, 21.5));
        painter.drawLine(QPointF(8.5, 21.5), QPointF(15.5, 21.5));
        break;
    case IconKind::checkCircle: {
        // A filled disc with the tick cut out of it, so it shows on any background.
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath tick;
        tick.moveTo(7.3, 12.3);
        tick.lineTo(10.6, 15.5);
        tick.lineTo(16.8, 9.2);
        // The stroker turns the tick line into a 2.2-wide area, which can then be subtracted from
        // the disc. A plain open path would cut nothing.
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(disc.subtracted(stroker.createStroke(tick)));
        break;
    }
    case IconKind::playCircle: {
        painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath tri;
        // The triangle is filled inside the outlined circle.
        tri.moveTo(10, 8);
        tri.lineTo(16, 12);
        tri.lineTo(10, 16);
        tri.closeSubpath();
        painter.setBrush(color);
        painter.drawPath(tri);
        break;
    }
    case IconKind::play: {
        QPainterPath tri;
        // A single filled triangle pointing right.
        tri.moveTo(7, 4.5);
        tri.lineTo(19.5, 12);
        tri.lineTo(7, 19.5);
        tri.closeSubpath();
        painter.setBrush(color);
        painter.drawPath(tri);
        break;
    }
    case IconKind::article:
        painter.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2.5, 2.5);
        painter.drawLine(QPointF(7.5, 8.5), QPointF(16.5, 8.5));
        painter.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        painter.drawLine(QPointF(7.5, 15.5), QPointF(13, 15.5));
        break;
    case IconKind::flashCards:
        painter.drawRoundedRect(QRectF(3, 7, 13.5, 13), 2, 2);
        // Only the back card's visible edges are drawn, as one open polyline.
        painter.drawPolyline(QPolygonF({QPointF(7, 7), QPointF(7, 4.5), QPointF(20.5, 4.5), QPointF(20.5, 16.5),
                                        QPointF(16.5, 16.5)}));
        painter.drawLine(QPointF(6.5, 12), QPointF(13, 12));
        painter.drawLine(QPointF(6.5, 15.5), QPointF(11, 15.5));
        break;
    case IconKind::document: {
        QPainterPath page;
        // The path cuts the top-right corner diagonally from (14, 3) to (19, 8). The polyline adds
        // the fold.
        page.moveTo(14, 3);
        page.lineTo(6.5, 3);
        page.quadTo(5, 3, 5, 4.5);
        page.lineTo(5, 19.5);
        page.quadTo(5, 21, 6.5, 21);
        page.lineTo(17.5, 21);
        page.quadTo(19, 21, 19, 19.5);
        page.lineTo(19, 8);
        page.closeSubpath();
        painter.drawPath(page);
        painter.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
        painter.drawLine(QPointF(8.5, 13), QPointF(15.5, 13));
        painter.drawLine(QPointF(8.5, 16.5), QPointF(15.5, 16.5));
        break;
    }
    case IconKind::medal:
        // Two ribbon strands converge on the disc, which holds a small tick.
        painter.drawPolyline(QPolygonF({QPointF(8, 2.5), QPointF(10.5, 9)}));
        painter.drawPolyline(QPolygonF({QPointF(16, 2.5), QPointF(13.5, 9)}));
        painter.drawEllipse(QPointF(12, 15), 6, 6);
        painter.drawPolyline(QPolygonF({QPointF(10.2, 15.2), QPointF(11.6, 16.6), QPointF(14, 13.8)}));
        break;
    case IconKind::timer:
        painter.drawEllipse(QPointF(12, 13.5), 8, 8);
        // The button bar on top and the hand pointing up. The short line at the upper right is the
        // side knob.
        painter.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
        painter.drawLine(QPointF(12, 13.5), QPointF(12, 9));
        painter.drawLine(QPointF(18, 6.5), QPointF(19.5, 5));
        break;
    case IconKind::group: {
        painter.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        QPainterPath front;
        front.moveTo(2.5, 20);
        front.cubicTo(2.5, 15.5, 5.5, 13.5, 9, 13.5);
        front.cubicTo(12.5, 13.5, 15.5, 15.5, 15.5, 20);
        painter.drawPath(front);
        // Start 300° and sweep 200° passes through 0° to 140°, giving the right and top of the
        // second head, which sits partly behind the first.
        painter.drawArc(QRectF(13, 4.5, 6, 7), 300 * 16, 200 * 16);
        QPainterPath back;
        back.moveTo(17, 13.6);
        back.cubicTo(19.5, 14, 21.5, 16, 21.5, 20);
        painter.drawPath(back);
        break;
    }
    case IconKind::send: {
        QPainterPath plane;
        // A closed four-point outline with its nose at (21, 12). The line marks the fold.
        plane.moveTo(3, 4);
        plane.lineTo(21, 12);
        plane.lineTo(3, 20);
        plane.lineTo(5.5, 12);
        plane.closeSubpath();
        painter.drawPath(plane);
        painter.drawLine(QPointF(5.5, 12), QPointF(12, 12));
        break;
    }
    }
    painter.restore();
}

QIcon makeIcon(IconKind kind, const QColor& color, int size)
{
    // Without a QGuiApplication the ratio falls back to 1.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Physical pixels are the logical size times the ratio: 24 at 2.0 gives a 48×48 pixmap.
    // Setting the pixmap's ratio lets paintIcon keep working in logical units.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintIcon(p, kind, QRectF(0, 0, size, size), color);
    // Painting is ended before the pixmap is handed to QIcon.
    p.end();
    return QIcon(pm);
}

} // namespace lumo
