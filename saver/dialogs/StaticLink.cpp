#include "StaticLink.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

#include "ShellOpen.h"

CStaticLink::CStaticLink(QWidget* parent) : QLabel(parent), m_open(vexa::OpenWithDesktop) {
    setCursor(Qt::PointingHandCursor);
    ApplyLook();
}

void CStaticLink::SetOpener(Opener opener) { m_open = std::move(opener); }

void CStaticLink::Open() {
    if (m_linkTarget.isEmpty()) m_linkTarget = text();
    if (m_open && m_open(m_linkTarget.toStdString())) {
        m_visited = true;
        ApplyLook();
    } else {
        QApplication::beep();
    }
}

void CStaticLink::mousePressEvent(QMouseEvent* event) {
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
