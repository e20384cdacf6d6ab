#pragma once
// The small image on the right of each terminal tab: it marks the
// terminal's own tabs and shows the selected image on the current one only.
// A press passes through to the tab bar, so it selects the tab; the button
// never clicks. Lives on a tab bar (QTabBar::setTabButton makes it a child).
// Threads: GUI thread only.

#include <QAbstractButton>
#include <QPixmap>

class TabAnchorButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr const char* SELECTED_IMAGE = ":images/tab_anchor_S.png";
    static constexpr const char* NOT_SELECTED_IMAGE = ":images/tab_anchor_NS.png";

    explicit TabAnchorButton(QWidget* parent);
    Q_DISABLE_COPY_MOVE(TabAnchorButton)

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // True when this button is the anchor of its tab bar's current tab.
    bool ShowsSelected() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_selected;
    QPixmap m_notSelected;
};
