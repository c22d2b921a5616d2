/*
 * Makes a label work as a link by mouse and keyboard: a left-button release inside the widget, or
 * an unrepeated Space, Return, Enter or Select key, calls Open, which hands the target to the
 * stored opener. The opener answers through a callback that marks the link visited and recolours
 * it, or beeps. ApplyLook sets the underline and colour from m_visited, and paintEvent adds a
 * focus frame while the widget has focus.
 */
#include "StaticLink.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "ShellOpen.h"

CStaticLink::CStaticLink(QWidget* parent) : QLabel(parent), m_open(DesktopOpener()) {
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab like a button, and pressed with Space or Enter.
    setFocusPolicy(Qt::StrongFocus);
    // The underlined, unvisited look is set before any opening.
    ApplyLook();
}

CStaticLink::Opener CStaticLink::DesktopOpener() {
    return [](const std::string& target, Done done) {
        vexa::OpenWithDesktop(target, std::move(done));
    };
}

void CStaticLink::SetOpener(Opener opener) { m_open = std::move(opener); }

void CStaticLink::Open() {
    // The target is fixed the first time Open runs; a later change of caption does not change it.
    if (m_linkTarget.isEmpty()) m_linkTarget = text();
    // An empty opener, such as one set with SetOpener({}), beeps instead of being called.
    if (!m_open) {
        QApplication::beep();
        return;
    }
    // The callback holds a QPointer: if the link is destroyed before a late answer, it reads null
    // and the answer is dropped.
    m_open(m_linkTarget.toStdString(), [self = QPointer<CStaticLink>(this)](bool opened) {
        if (!self) return;
        if (opened) {
            self->m_visited = true;
            self->ApplyLook();
        } else {
            QApplication::beep();
        }
    });
}

void CStaticLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // A key held down opens only once; its repeats go on to QLabel.
        if (event->isAutoRepeat()) break;
        event->accept();
        Open();
        return;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void CStaticLink::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // The style's focus frame around the text, as a button shows it.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The caption's single-line size plus 4 by 2 pixels, aligned inside the contents the way the
    // text is.
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text()) + QSize(4, 2);
    option.rect = QStyle::alignedRect(layoutDirection(), alignment(), textSize, contentsRect());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void CStaticLink::mousePressEvent(QMouseEvent* event) {
    // The press is accepted so that the release comes to this widget; opening waits for the
    // release.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void CStaticLink::mouseReleaseEvent(QMouseEvent* event) {
    // Like a button: the click counts where the button goes up over the text.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        Open();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CStaticLink::ApplyLook() {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, m_visited ? kVisitedColour : kUnvisitedColour);
    setPalette(colours);
}
