// The kit's pre-translation: every input event (mouse, wheel, key, focus) to a widget is offered to each
// kit window on the widget's parent chain, innermost first, before the widget gets it; a window that
// answers true consumes it. The dialog base and the bitmap button implement it.
#pragma once

class QEvent;
class QWidget;

class IZtPreTranslate {
public:
    virtual ~IZtPreTranslate() = default;
    // target: the widget the event is addressed to (this window or a descendant of it).
    virtual bool PreTranslateMessage(QWidget* target, QEvent* e) = 0;
};
