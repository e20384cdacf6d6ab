// The ad-block dialog's tree model over the shared manager, offscreen: its
// shape and roles under Qt's model tester, edits and removals that leave the
// tree standing (no reset), the manager's own changes that reset it, and
// indexes that outlive their subscription.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include "AdBlockDialogLists.h"
#include "AdBlockManager.h"
#include "AdBlockModel.h"
#include "AdBlockSubscription.h"

namespace AdBlockModel_test {

using AdBlockDialogLists::Filters;
using AdBlockDialogLists::Titles;

namespace {

class AdBlockModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = lists.add(QStringLiteral("First"), {QStringLiteral("ads"), QStringLiteral("! note"),
                                                    QStringLiteral("@@||example.com^"), QStringLiteral("##.ad")});
        off = lists.add(QStringLiteral("Off"), {QStringLiteral("banner"), QStringLiteral("!tracker")}, false);
        empty = lists.add(QStringLiteral("Empty"), {});
        model = std::make_unique<AdBlockModel>();
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    QModelIndex top(int row) const { return model->index(row, 0); }
    QModelIndex ruleRow(int list, int row) const { return model->index(row, 0, top(list)); }

    AdBlockDialogLists::Lists lists;
    AdBlockSubscription* first = nullptr;
    AdBlockSubscription* off = nullptr;
    AdBlockSubscription* empty = nullptr;
    std::unique_ptr<AdBlockModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// Subscriptions on top in list order, their rules below in file order; an
// empty list still reports children (so a tree filter keeps it); rule rows
// under the disabled list are not enabled but keep their check state.
TEST_F(AdBlockModelTest, ShowsListsAndRulesWithTheirStates)
{
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 1);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Rule"));
    EXPECT_FALSE(model->headerData(1, Qt::Horizontal).toString() == QStringLiteral("Rule"));

    struct Row
    {
        const char* name;
        QModelIndex index;
        QVariant text;
        Qt::CheckState check;
        bool enabled;
        int children;
    };
    const Row rows[] = {
        {"list", top(0), QStringLiteral("First"), Qt::Checked, true, 4},
        {"rule", ruleRow(0, 0), QStringLiteral("ads"), Qt::Checked, true, 0},
        {"comment", ruleRow(0, 1), QStringLiteral("! note"), Qt::Unchecked, true, 0},
        {"exception", ruleRow(0, 2), QStringLiteral("@@||example.com^"), Qt::Checked, true, 0},
        {"hiding", ruleRow(0, 3), QStringLiteral("##.ad"), Qt::Checked, true, 0},
        {"disabled list", top(1), QStringLiteral("Off"), Qt::Unchecked, true, 2},
        {"its rule", ruleRow(1, 0), QStringLiteral("banner"), Qt::Checked, false, 0},
        {"its off rule", ruleRow(1, 1), QStringLiteral("!tracker"), Qt::Unchecked, false, 0},
        {"empty list", top(2), QStringLiteral("Empty"), Qt::Checked, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.index.isValid());
        EXPECT_EQ(row.index.data(), row.text);
        EXPECT_EQ(row.index.data(Qt::EditRole), row.text);
        EXPECT_EQ(row.index.data(Qt::CheckStateRole).toInt(), row.check);
        EXPECT_FALSE(row.index.data(Qt::ToolTipRole).isValid());
        const Qt::ItemFlags flags = model->flags(row.index);
        EXPECT_TRUE(flags & Qt::ItemIsSelectable && flags & Qt::ItemIsUserCheckable && flags & Qt::ItemIsEditable);
        EXPECT_EQ(bool(flags & Qt::ItemIsEnabled), row.enabled);
        EXPECT_EQ(model->rowCount(row.index), row.children);
        EXPECT_EQ(model->hasChildren(row.index), !row.index.parent().isValid());
    }
    EXPECT_EQ(model->subscription(top(1)), off);
    EXPECT_EQ(model->subscription(ruleRow(1, 0)), nullptr);
    EXPECT_EQ(model->index(off), top(1));
    EXPECT_EQ(ruleRow(1, 1).parent(), top(1));
    EXPECT_EQ(model->rule(ruleRow(0, 2)).filter(), QStringLiteral("@@||example.com^"));
    EXPECT_TRUE(model->rule(ruleRow(0, 2)).isException());

    // Out of the tree: nothing.
    QStandardItemModel other(1, 1);
    const QModelIndex outside[] = {model->index(3, 0), model->index(-1, 0), model->index(0, 1),
                                   model->index(4, 0, top(0)), model->index(0, 0, ruleRow(0, 0)),
                                   model->index(0, 0, top(2))};
    for (const QModelIndex& index : outside)
        EXPECT_FALSE(index.isValid()) << index.row() << "," << index.column();
    EXPECT_FALSE(model->data(other.index(0, 0)).isValid());
    EXPECT_EQ(model->flags(other.index(0, 0)), Qt::NoItemFlags);
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model->subscription(QModelIndex()), nullptr);
    EXPECT_FALSE(model->index(static_cast<AdBlockSubscription*>(nullptr)).isValid());
}

// Edits reach the manager's lists at once and change only their row: no
// reset under the view. A rule's new text is parsed again; switching a rule
// off and on edits its text; a blank rule cannot be switched on; a list is
// renamed, its rules kept.
TEST_F(AdBlockModelTest, EditsChangeTheirRowWithoutAReset)
{
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    first->addRule(AdBlockRule());
    ASSERT_EQ(resets.count(), 1) << "the manager's own change resets the tree";
    resets.clear();

    struct Edit
    {
        const char* name;
        int list;
        int row; // -1: the list's own row
        QVariant value;
        int role;
        QString filter; // the rule's (or list's) text afterwards
        Qt::CheckState check;
        bool exception;
    };
    const Edit edits[] = {
        {"new text", 0, 0, QStringLiteral("@@ads"), Qt::EditRole, QStringLiteral("@@ads"), Qt::Checked, true},
        {"display role too", 0, 0, QStringLiteral("ads"), Qt::DisplayRole, QStringLiteral("ads"), Qt::Checked, false},
        {"off", 0, 0, Qt::Unchecked, Qt::CheckStateRole, QStringLiteral("!ads"), Qt::Unchecked, false},
        {"on again", 0, 0, Qt::Checked, Qt::CheckStateRole, QStringLiteral("ads"), Qt::Checked, false},
        {"comment on", 0, 1, Qt::Checked, Qt::CheckStateRole, QStringLiteral(" note"), Qt::Checked, false},
        {"blank stays off", 0, 4, Qt::Checked, Qt::CheckStateRole, QString(), Qt::Unchecked, false},
        {"typed into the blank", 0, 4, QStringLiteral("ads"), Qt::EditRole, QStringLiteral("ads"), Qt::Checked, false},
        {"list renamed", 0, -1, QStringLiteral("改名"), Qt::EditRole, QStringLiteral("改名"), Qt::Checked, false},
        {"list off", 0, -1, Qt::Unchecked, Qt::CheckStateRole, QStringLiteral("改名"), Qt::Unchecked, false},
        {"list on", 0, -1, Qt::Checked, Qt::CheckStateRole, QStringLiteral("改名"), Qt::Checked, false},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const QModelIndex index = edit.row < 0 ? top(edit.list) : ruleRow(edit.list, edit.row);
        changed.clear();
        ASSERT_TRUE(model->setData(index, edit.value, edit.role));
        ASSERT_GE(changed.count(), 1);
        EXPECT_EQ(changed.first().at(0).toModelIndex(), index);
        EXPECT_EQ(index.data().toString(), edit.filter);
        EXPECT_EQ(index.data(Qt::CheckStateRole).toInt(), edit.check);
        if (edit.row >= 0) {
            const AdBlockRule rule = first->allRules().at(edit.row);
            EXPECT_EQ(rule.filter(), edit.filter);
            EXPECT_EQ(rule.isEnabled(), edit.check == Qt::Checked);
            EXPECT_EQ(rule.isException(), edit.exception);
        }
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(Titles(), (QStringList{QStringLiteral("改名"), QStringLiteral("Off"), QStringLiteral("Empty")}));
    EXPECT_EQ(Filters(first), (QStringList{QStringLiteral("ads"), QStringLiteral(" note"),
                                           QStringLiteral("@@||example.com^"), QStringLiteral("##.ad"),
                                           QStringLiteral("ads")}));
    EXPECT_NE(first->block(QStringLiteral("http://x.test/ads.png")), nullptr);

    // Switching the list off greys its rules: their rows are told to redraw.
    changed.clear();
    ASSERT_TRUE(model->setData(top(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model->flags(ruleRow(0, 0)) & Qt::ItemIsEnabled);
    bool rulesTold = false;
    for (const QList<QVariant>& signal : changed)
        rulesTold |= signal.at(0).toModelIndex().parent() == top(0);
    EXPECT_TRUE(rulesTold);
    EXPECT_EQ(first->block(QStringLiteral("http://x.test/ads.png")), nullptr);

    // Refused, and nothing changes.
    QStandardItemModel other(1, 1);
    struct Refusal
    {
        const char* name;
        QModelIndex index;
        int role;
    };
    const Refusal refused[] = {
        {"invalid", QModelIndex(), Qt::EditRole},
        {"another model's", other.index(0, 0), Qt::EditRole},
        {"tool tip", ruleRow(1, 0), Qt::ToolTipRole},
        {"font", top(1), Qt::FontRole},
    };
    for (const Refusal& refusal : refused) {
        SCOPED_TRACE(refusal.name);
        EXPECT_FALSE(model->setData(refusal.index, QStringLiteral("x"), refusal.role));
    }
    EXPECT_EQ(Filters(off), (QStringList{QStringLiteral("banner"), QStringLiteral("!tracker")}));
    EXPECT_EQ(off->title(), QStringLiteral("Off"));
    EXPECT_EQ(resets.count(), 0);
}

// Rule rows go from their list, subscription rows from the manager, each
// range last row first, without a reset; ranges past the end and rows
// without a list are refused.
TEST_F(AdBlockModelTest, RemovesRulesAndListsWithoutAReset)
{
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    struct Refusal
    {
        const char* name;
        int row;
        int count;
        QModelIndex parent;
    };
    const Refusal refused[] = {
        {"negative row", -1, 1, top(0)},  {"no rows", 0, 0, top(0)},
        {"negative count", 1, -1, top(0)}, {"past the rules", 3, 2, top(0)},
        {"past the lists", 2, 2, {}},     {"under a rule", 0, 1, ruleRow(0, 0)},
        {"huge count", 1, INT_MAX, top(0)},
    };
    for (const Refusal& refusal : refused) {
        SCOPED_TRACE(refusal.name);
        EXPECT_FALSE(model->removeRows(refusal.row, refusal.count, refusal.parent));
    }
    EXPECT_EQ(removed.count(), 0);

    ASSERT_TRUE(model->removeRows(1, 2, top(0)));
    EXPECT_EQ(Filters(first), (QStringList{QStringLiteral("ads"), QStringLiteral("##.ad")}));
    EXPECT_EQ(model->rowCount(top(0)), 2);
    EXPECT_EQ(ruleRow(0, 1).data().toString(), QStringLiteral("##.ad"));

    ASSERT_TRUE(model->removeRows(1, 2));
    EXPECT_EQ(Titles(), QStringList{QStringLiteral("First")});
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(resets.count(), 0);
    // A removed list keeps its file.
    EXPECT_TRUE(QFile::exists(lists.path(1)));

    // The manager's own changes reset the tree again afterwards.
    AdBlockManager::instance()->setEnabled(!AdBlockManager::instance()->isEnabled());
    AdBlockManager::instance()->setEnabled(!AdBlockManager::instance()->isEnabled());
    EXPECT_EQ(resets.count(), 2);
}

// An index kept past its subscription's removal (and deletion) reads as
// nothing and edits nothing.
TEST_F(AdBlockModelTest, AnIndexOfARemovedListIsInert)
{
    const QModelIndex rule = ruleRow(1, 0);
    const QModelIndex list = top(1);
    AdBlockManager::instance()->removeSubscription(off);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(model->data(rule).isValid());
    EXPECT_FALSE(model->parent(rule).isValid());
    EXPECT_FALSE(model->setData(rule, QStringLiteral("x")));
    EXPECT_FALSE(model->flags(rule) & Qt::ItemIsEnabled);
    EXPECT_EQ(model->rule(rule).filter(), QString());
    // The list's old row now names the next list.
    EXPECT_EQ(model->subscription(list), empty);
}

} // namespace AdBlockModel_test
