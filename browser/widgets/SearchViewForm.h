#pragma once
// The form the browser's list dialogs share (history, bookmarks, cookies):
// a search field at the top right, the view across the dialog under it, and
// under the view a row of buttons ending in a Close button box. GUI thread
// only.
//
//   removeButton = newFormButton(dialog, "removeButton");
//   const SearchViewForm form = layOutSearchView(dialog, tree, {removeButton});

#include <initializer_list>

class QDialog;
class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QWidget;
class SearchLineEdit;

struct SearchViewForm
{
    QGridLayout* gridLayout;
    QSpacerItem* searchSpacer;
    SearchLineEdit* search;
    QHBoxLayout* hboxLayout;
    QSpacerItem* buttonSpacer;
    QDialogButtonBox* buttonBox;
};

// Lays the dialog out around the view: row 0 a 252 x 20 spacer and the
// search field "search", row 1 the view, row 2 ("hboxLayout") the buttons in
// order, a 40 x 20 spacer and "buttonBox" with the Close button, whose
// rejected() closes the dialog. The widgets are the dialog's children; the
// focus goes from the search field to the view, the buttons and the box.
SearchViewForm layOutSearchView(QDialog* dialog, QWidget* view, std::initializer_list<QPushButton*> buttons);
// A push button of the form with this object name.
QPushButton* newFormButton(QWidget* parent, const char* name);
