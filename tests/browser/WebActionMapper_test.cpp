// The window action that mirrors one web action of the current page: what a
// background page's change, a closed page and a gone window action do.

#include <memory>

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QWebPage>

#include "WebActionMapper.h"

namespace {

struct MappedPages
{
    MappedPages()
    {
        for (QWebPage* page : {first, second}) {
            QAction* action = page->action(QWebPage::ToggleBold);
            action->setEnabled(false);
            action->setChecked(false);
            mapper.addChild(action);
        }
    }
    QAction* ActionOf(QWebPage* page) const { return page->action(QWebPage::ToggleBold); }

    QObject owner;
    QAction* root = new QAction(&owner);
    WebActionMapper mapper{root, QWebPage::ToggleBold, &owner};
    QWebPage* first = new QWebPage(&owner);
    QWebPage* second = new QWebPage(&owner);
};

} // namespace

TEST(WebActionMapperTest, FollowsOnlyTheCurrentPage)
{
    MappedPages m;
    EXPECT_FALSE(m.root->isEnabled());
    m.root->setCheckable(true);
    m.ActionOf(m.first)->setEnabled(true);
    m.ActionOf(m.first)->setChecked(true);

    m.mapper.updateCurrent(m.first);
    EXPECT_TRUE(m.root->isEnabled());
    EXPECT_TRUE(m.root->isChecked());

    const struct
    {
        const char* what;
        bool onCurrent;
        bool enabled;
        bool checked;
    } rows[] = {
        {"background page disabled", false, true, true},
        {"current page unchecked", true, true, false},
        {"background page checked", false, true, false},
        {"current page disabled", true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QAction* action = m.ActionOf(row.onCurrent ? m.first : m.second);
        if (row.onCurrent) {
            action->setChecked(row.checked);
            action->setEnabled(row.enabled);
        } else {
            action->setEnabled(!action->isEnabled());
            action->setChecked(!action->isChecked());
        }
        EXPECT_EQ(m.root->isEnabled(), row.enabled);
        EXPECT_EQ(m.root->isChecked(), row.checked);
    }

    // Switching takes the other page's state at once.
    m.ActionOf(m.second)->setEnabled(true);
    m.ActionOf(m.second)->setChecked(true);
    m.mapper.updateCurrent(m.second);
    EXPECT_TRUE(m.root->isEnabled());
    EXPECT_TRUE(m.root->isChecked());
}

TEST(WebActionMapperTest, TriggersTheCurrentPagesActionOnly)
{
    MappedPages m;
    QSignalSpy first(m.ActionOf(m.first), &QAction::triggered);
    QSignalSpy second(m.ActionOf(m.second), &QAction::triggered);
    m.root->trigger(); // no page yet
    m.mapper.updateCurrent(m.second);
    m.root->trigger();
    EXPECT_EQ(first.count(), 0);
    EXPECT_EQ(second.count(), 1);
}

TEST(WebActionMapperTest, ClosingTheCurrentPageDisablesAndUnchecks)
{
    MappedPages m;
    m.root->setCheckable(true);
    m.ActionOf(m.first)->setEnabled(true);
    m.ActionOf(m.first)->setChecked(true);
    m.ActionOf(m.second)->setEnabled(true);
    m.mapper.updateCurrent(m.first);
    ASSERT_TRUE(m.root->isChecked());

    delete m.first;
    EXPECT_FALSE(m.root->isEnabled());
    EXPECT_FALSE(m.root->isChecked());
    // The page left behind speaks no more for the root until made current.
    m.ActionOf(m.second)->setChecked(true);
    EXPECT_FALSE(m.root->isEnabled());
    m.root->trigger();
    m.mapper.updateCurrent(m.second);
    EXPECT_TRUE(m.root->isEnabled());

    // A page that was current once and is no more does not switch it off.
    m.mapper.updateCurrent(nullptr);
    m.mapper.updateCurrent(m.second);
    auto third = std::make_unique<QWebPage>();
    m.mapper.updateCurrent(third.get());
    m.mapper.updateCurrent(m.second);
    third.reset();
    EXPECT_TRUE(m.root->isEnabled());
}

// With the window action gone the mapper touches nothing: the pages' actions
// keep the states their pages give them, none is triggered, each still
// reports to the mapper, and a page it switched to is not watched for its
// end (nothing would be left to disable).
TEST(WebActionMapperTest, AGoneWindowActionIsLeftAlone)
{
    MappedPages m;
    m.mapper.updateCurrent(m.first);
    delete m.root;
    QAction* first = m.ActionOf(m.first);
    QAction* second = m.ActionOf(m.second);
    QSignalSpy triggered(first, &QAction::triggered);
    QSignalSpy triggeredSecond(second, &QAction::triggered);
    first->setEnabled(true);
    first->setChecked(true);
    m.mapper.updateCurrent(m.second);
    second->setEnabled(true);
    EXPECT_TRUE(first->isEnabled());
    EXPECT_TRUE(first->isChecked());
    EXPECT_TRUE(second->isEnabled());
    EXPECT_FALSE(second->isChecked());
    EXPECT_EQ(triggered.count() + triggeredSecond.count(), 0);
    EXPECT_FALSE(QObject::disconnect(m.second, &QObject::destroyed, &m.mapper, nullptr));
    EXPECT_FALSE(QObject::disconnect(m.first, &QObject::destroyed, &m.mapper, nullptr));
    delete m.second;
    m.mapper.updateCurrent(m.first);
    first->setEnabled(false);
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(QObject::disconnect(first, &QAction::changed, &m.mapper, nullptr));
}
