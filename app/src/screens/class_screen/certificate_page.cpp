/*
 * Builds the certificate view. A teal-bordered frame holds a column of centred lines read from the
 * certificate JSON: medal, caption, course title, holder name, grade, and date with code. The
 * frame is centred both ways inside a scroll area. SpacedCaps paints the caption itself, with its
 * own font and colour.
 */
#include "screens/class_screen/certificate_page.h"

#include "screens/class_screen/class_common.h"
#include "theme.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace detail;

namespace {

// Small bold dark-teal capitals, spaced out: the certificate's caption.
class SpacedCaps : public QWidget {
public:
    explicit SpacedCaps(const QString& text) : _text(text)
    {
        setObjectName(u"CertificateHeading"_s);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return _text; }
    // Derived from the theme's labelMedium but forced to 12 px bold with 3 px letter spacing.
    // sizeHint and paintEvent both call it, so what is measured matches what is drawn.
    QFont font() const
    {
        QFont f = LmThemeX::of(this).text.labelMedium.font;
        f.setPixelSize(12);
        f.setWeight(QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        return f;
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        // Leaves 4 px of slack beyond the measured text in each direction.
        return {m.horizontalAdvance(_text) + 4, m.height() + 4};
    }
    // A minimum width of 0 lets the caption shrink inside a narrow frame while its height stays
    // fixed.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(QColor::fromRgba(classColors::darkTeal));
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

} // namespace

QString CertificatePage::holderName(const QString& email)
{
    // The split is at the first at sign, so "a@b@c" gives "a", and an address that begins with "@"
    // gives an empty name.
    const qsizetype at = email.indexOf(u'@');
    return at < 0 ? email : email.left(at);
}

CertificatePage::CertificatePage(QJsonObject certificate, QWidget* parent)
    : QWidget(parent), _certificate(std::move(certificate))
{
    const QJsonObject& c = _certificate;
    auto* frame = new QWidget;
    frame->setObjectName(u"CertificateFrame"_s);
    frame->setAttribute(Qt::WA_StyledBackground);
    // The border uses the dark teal as #AARRGGBB, so its alpha also reaches the style sheet.
    frame->setStyleSheet(u"#CertificateFrame { border: 3px solid %1; border-radius: 16px; }"_s.arg(
        QColor::fromRgba(classColors::darkTeal).name(QColor::HexArgb)));
    // The frame is capped at 560 px; wider pages leave space on both sides of it.
    frame->setMaximumWidth(560);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(28, 28, 28, 28);
    col->setSpacing(12);

    auto center = [col](StyledText* t) {
        t->align(Qt::AlignHCenter);
        col->addWidget(t);
        return t;
    };
    center(textLine(u"🎓"_s, &TextTheme::displayMedium))->setObjectName(u"CertificateMedal"_s);
    col->addWidget(new SpacedCaps(u"CHỨNG CHỈ HOÀN THÀNH"_s));
    center(textLine(textMember(c, u"courseTitle"_s), &TextTheme::titleLarge)->weight(QFont::ExtraBold));
    center(textLine(u"Cấp cho: "_s + holderName(textMember(c, u"studentEmail"_s)), &TextTheme::bodyLarge));
    // A missing or empty grade shows as "0%". Whole numbers print without decimals, so 87.0
    // becomes "87%".
    center(textLine(u"Điểm tổng: "_s + valueText(c.value(u"grade"_s), u"0"_s) + u"%"_s, &TextTheme::titleMedium,
                    fixedColor(classColors::darkTeal))
               ->weight(QFont::Bold));
    const QJsonValue issuedAt = c.value(u"issuedAt"_s);
    // issuedAt is read as epoch milliseconds. A value that is not a number leaves the date blank
    // but keeps its label.
    const QString date = issuedAt.isDouble() ? fmtDate(qint64(issuedAt.toDouble())) : QString();
    // A missing code leaves nothing after "Mã: ".
    center(mutedLine(u"Ngày "_s + date + u" · Mã: "_s + valueText(c.value(u"code"_s)), &TextTheme::bodySmall));

    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(16, 24, 16, 24);
    // The stretches above and below centre the frame vertically on a tall page; on a short one the
    // scroll area scrolls instead.
    outer->addStretch(1);
    outer->addWidget(frame, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll);
}

} // namespace lumo
