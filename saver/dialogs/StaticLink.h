#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include <functional>
#include <string>

// A text that opens its own caption (a web or mailto: address) when clicked,
// or with Space or Enter once Tab has brought the focus to it: underlined,
// blue until an opening succeeded, purple after. A failed opening only beeps.
class CStaticLink : public QLabel {
    Q_OBJECT
public:
    // Hands a target to the desktop, then calls `done` with how it went (at
    // once, or later: an opener may fail only after it started). `done`
    // minds itself whether its link still exists.
    using Done = std::function<void(bool opened)>;
    using Opener = std::function<void(const std::string& target, Done done)>;
    // The desktop's opener.
    static Opener DesktopOpener();

    static constexpr QColor kUnvisitedColour{0, 0, 255};
    static constexpr QColor kVisitedColour{128, 0, 128};

    explicit CStaticLink(QWidget* parent = nullptr);

    // The desktop's opener (xdg-open) unless replaced.
    void SetOpener(Opener opener);
    bool IsVisited() const { return m_visited; }
    // What a click opens: the caption, taken at the first click.
    const QString& LinkTarget() const { return m_linkTarget; }

    // The click: open the target, or beep.
    void Open();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyLook();

    bool m_visited = false;
    QString m_linkTarget;
    Opener m_open;
};
