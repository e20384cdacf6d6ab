#pragma once
// The bookmarks bar: one text-only button per row of the bar folder, a
// folder's button with a drop-down bookmarks menu. It opens nothing itself:
// it emits openUrl. Starts hidden. GUI thread only.

#include "ModelToolBar.h"
#include "TabWidget.h"

class BookmarksModel;
class QPoint;

class BookmarksToolBar final : public ModelToolBar
{
    Q_OBJECT

public:
    // The model is not owned; the bar shows the shared manager's bar folder.
    BookmarksToolBar(BookmarksModel* model, QWidget* parent = nullptr);

signals:
    void openUrl(const QUrl& url, const QString& title);
    void openUrl(const QUrl& url, TabWidget::OpenUrlIn tab, const QString& title);

protected:
    ModelMenu* createSubMenu() override;

protected slots:
    // These act on the row held in the sending action's data.
    void openBookmark();
    void openBookmarkInCurrentTab();
    void openBookmarkInNewTab();
    void removeBookmark();
    // The add dialog, with the bar folder as destination.
    void newBookmark();
    void newFolder();
    void bookmarkActivated(const QModelIndex& index);

private slots:
    void contextMenuRequested(const QPoint& position);

private:
    QModelIndex senderIndex();

    BookmarksModel* m_bookmarksModel;
};
