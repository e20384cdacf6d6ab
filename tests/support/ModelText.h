#pragma once
// An item model printed as indented text, so a test compares a whole tree
// with one golden string: one row per line, children two spaces deeper,
// "text | icon | colour" and " | tool tip" when the row has one. The icon is
// named by the resource whose 16-pixel image it shows ("-": none, "?": a
// picture of none of the resources); the colour by its Qt name ("darkBlue")
// or "#rrggbb" ("-": the view's own). GUI thread only.
//
//   const ModelText::Icons icons = ModelText::ResourceIcons({":/images/roster", ":/images"});
//   EXPECT_EQ(ModelText::Print(model, icons), R"(My Roster | roster/online | -
//     Friends (1/1) | group_opened | darkBlue
//       bob | roster/online | - | bob<br>Subscription: both)");

#include <functional>

#include <QImage>
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QIcon;

namespace ModelText {

// Each picture with the name it prints as.
using Icons = QList<QPair<QString, QImage>>;

// Every "*.png" of the resource folders (":/images/roster"), named by its
// path without ":/images/" and ".png" ("roster/online"); a folder's own
// files only, not its subfolders'. The resources must be registered first.
Icons ResourceIcons(const QStringList& folders);

// The name of the first picture the icon's 16-pixel image equals: "-" for a
// null icon or an empty pixmap, "?" when none matches.
QString IconName(const QIcon& icon, const Icons& icons);

// The colour's name as the printed rows give it.
QString ColourName(const QVariant& foreground);

struct Options
{
    // Applied to each tool tip before it is printed (times that move, say).
    std::function<QString(const QString&)> toolTip;
    // Skips the tool tips altogether.
    bool withToolTips = true;
};

// The rows below parent (the whole model by default), newline-separated,
// without a trailing newline.
QString Print(const QAbstractItemModel& model, const Icons& icons, const Options& options = Options(),
              const QModelIndex& parent = QModelIndex());

// The row reached by the texts from the top, one per level; a text matches a
// row's display text exactly or followed by a space ("同事" finds
// "同事 (1/2)"). Invalid when a step finds nothing.
QModelIndex Find(const QAbstractItemModel& model, const QStringList& path);

} // namespace ModelText
