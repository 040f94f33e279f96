#pragma once
// Pages pushed above the root with a back arrow, each returning a result to
// whoever pushed it:
//
//     QVariant picked = co_await Navigator::of(this).push(new ClassPage(id));
//
// The navigator is also the layer that sheets and notices float on.

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QStackedLayout;

namespace lumo {

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* root, QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator `w` is shown in; throws std::logic_error outside any.
    static Navigator& of(const QWidget* w);
    static Navigator* maybeOf(const QWidget* w);

    // Shows `page` above everything, with a back arrow and `title`. Resolves
    // with the value the page was popped with; an empty value when it was
    // closed by the back arrow or the navigator went away.
    QCoro::Task<QVariant> push(QWidget* page, QString title = {});
    // Closes the top page with `result`; nothing when only the root is shown.
    void pop(QVariant result = {});
    // Closes the page that holds `w` (and any above it).
    static void popFrom(const QWidget* w, QVariant result = {});
    // Renames the bar of the page that holds `w`; nothing at the root.
    static void setTitle(const QWidget* w, const QString& title);

    int depth() const;        // pushed pages
    QWidget* topPage() const; // the top page's own widget, null at the root
    QWidget* root() const { return _root; }

Q_SIGNALS:
    void depthChanged(int depth);

private:
    class Frame;
    QStackedLayout* _stack;
    QWidget* _root;
    QList<Frame*> _frames;
};

} // namespace lumo
