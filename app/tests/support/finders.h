#pragma once
// Finding what a person sees: visible widgets by their caption, text or hint.

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace lumo::test {

template <typename T>
QList<T*> visibleChildren(const QWidget* root)
{
    QList<T*> out;
    for (T* w : root->findChildren<T*>())
        if (w->isVisible())
            out << w;
    return out;
}

// The field a visible caption stands for.
inline QLineEdit* field(const QWidget* root, const QString& caption)
{
    for (QLabel* l : visibleChildren<QLabel>(root))
        if (l->text() == caption)
            if (auto* f = qobject_cast<QLineEdit*>(l->buddy()); f && f->isVisible())
                return f;
    return nullptr;
}

inline QPushButton* pushButton(const QWidget* root, const QString& text)
{
    for (QPushButton* b : visibleChildren<QPushButton>(root))
        if (b->text() == text)
            return b;
    return nullptr;
}

inline QLineEdit* fieldWithHint(const QWidget* root, const QString& hint)
{
    for (QLineEdit* f : visibleChildren<QLineEdit>(root))
        if (f->placeholderText() == hint)
            return f;
    return nullptr;
}

} // namespace lumo::test
