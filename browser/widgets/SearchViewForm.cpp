/*
 * Assembles the common search dialog around a view and buttons that the caller has already made,
 * normally with newFormButton. layOutSearchView adds a search field, two spacers and a Close box,
 * arranges everything in a three-row grid, sets the focus order and returns pointers to the pieces
 * it made.
 */
#include "SearchViewForm.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>

#include "LineEdit.h"

namespace {
constexpr int SEARCH_SPACER_WIDTH = 252;
constexpr int BUTTON_SPACER_WIDTH = 40;
constexpr int FORM_SPACER_HEIGHT = 20;
} // namespace

SearchViewForm layOutSearchView(QDialog* dialog, QWidget* view, std::initializer_list<QPushButton*> buttons)
{
    SearchViewForm form;
    // Given the dialog as parent, the grid becomes its layout, and widgets added to the grid
    // become the dialog's children.
    form.gridLayout = new QGridLayout(dialog);
    form.gridLayout->setObjectName(QStringLiteral("gridLayout"));
    form.searchSpacer =
        new QSpacerItem(SEARCH_SPACER_WIDTH, FORM_SPACER_HEIGHT, QSizePolicy::Expanding, QSizePolicy::Minimum);
    form.gridLayout->addItem(form.searchSpacer, 0, 0, 1, 1);
    form.search = new SearchLineEdit(dialog);
    form.search->setObjectName(QStringLiteral("search"));
    form.gridLayout->addWidget(form.search, 0, 1, 1, 1);
    form.gridLayout->addWidget(view, 1, 0, 1, 2);
    // Made without a parent: addLayout below hands it to the grid.
    form.hboxLayout = new QHBoxLayout();
    form.hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    for (QPushButton* button : buttons)
        form.hboxLayout->addWidget(button);
    form.buttonSpacer =
        new QSpacerItem(BUTTON_SPACER_WIDTH, FORM_SPACER_HEIGHT, QSizePolicy::Expanding, QSizePolicy::Minimum);
    form.hboxLayout->addItem(form.buttonSpacer);
    form.buttonBox = new QDialogButtonBox(dialog);
    form.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    form.buttonBox->setStandardButtons(QDialogButtonBox::Close);
    form.hboxLayout->addWidget(form.buttonBox);
    form.gridLayout->addLayout(form.hboxLayout, 2, 0, 1, 2);
    QObject::connect(form.buttonBox, &QDialogButtonBox::rejected, dialog, &QWidget::close);
    // The view and the buttons were made first: without this the dialog
    // would open with the focus on the view, not in the search field.
    QWidget::setTabOrder(form.search, view);
    QWidget* previous = view;
    // setTabOrder links one pair at a time, so each button is chained to the one before. With no
    // buttons, previous is still the view, which is then linked straight to the box.
    for (QPushButton* button : buttons) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    QWidget::setTabOrder(previous, form.buttonBox);
    return form;
}

QPushButton* newFormButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    return button;
}
