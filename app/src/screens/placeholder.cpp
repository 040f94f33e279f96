/*
 * Fills the page with one title showing the given label, centred both ways by the stretch factor
 * on its row.
 */
#include "screens/placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumo {

PlaceholderScreen::PlaceholderScreen(const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(label);
    title->setProperty("textStyle", QStringLiteral("titleLarge"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 1, Qt::AlignCenter);
}

} // namespace lumo
