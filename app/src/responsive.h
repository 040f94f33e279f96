#pragma once
// Width classes of the window and the centred column screens adapt with.

#include <QString>
#include <QWidget>

namespace lumo {

enum class WindowClass { compact, medium, expanded, large };

// "WindowClass.compact" …
QString toString(WindowClass c);

WindowClass windowClassOf(int logicalWidth);
// The class of the window `context` is shown in.
WindowClass windowClassOf(const QWidget* context);

// Centres its child and keeps it at most `maximumWidth` wide; narrower
// windows give the child all the width there is.
class ResponsiveCenter : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultMaximumWidth = 760;

    explicit ResponsiveCenter(QWidget* child, int maximumWidth = defaultMaximumWidth,
                              QWidget* parent = nullptr);
    QWidget* child() const { return _child; }
    int maximumChildWidth() const { return _maximumWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    QWidget* _child;
    int _maximumWidth;
};

} // namespace lumo
