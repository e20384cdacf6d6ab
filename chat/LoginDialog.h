#pragma once
// The login pane's form, set up in code: the ID and password fields above a
// stacked widget of three pages (login, connecting, reconnect countdown).
// It only lays out, names and labels the widgets; the pane owns the
// behaviour. GUI thread only.
//
//   LoginDialog ui;
//   ui.setupUi(pane);   // the widgets become children of pane
//   ui.stackedWidget->setCurrentIndex(1);

class AnimWidget;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

class LoginDialog
{
public:
    static constexpr int FORM_WIDTH = 222;
    static constexpr int FORM_HEIGHT = 419;

    // Builds the widget tree on the form, sets the texts and shows page 0.
    void setupUi(QWidget* form);
    // The texts, in the "LoginDialog" context.
    void retranslateUi(QWidget* form);

    QVBoxLayout* vboxLayout = nullptr;
    QVBoxLayout* vboxLayout1 = nullptr;
    QLabel* label = nullptr;
    QLineEdit* jidEdit = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    QVBoxLayout* vboxLayout2 = nullptr;
    QSpacerItem* spacerItem = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QSpacerItem* spacerItem1 = nullptr;
    QPushButton* loginButton = nullptr;
    QSpacerItem* spacerItem2 = nullptr;
    QWidget* page_2 = nullptr;
    QVBoxLayout* vboxLayout3 = nullptr;
    QLabel* connStatusLabel = nullptr;
    AnimWidget* movieLabel = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QSpacerItem* spacerItem3 = nullptr;
    QPushButton* cancelConnButton = nullptr;
    QSpacerItem* spacerItem4 = nullptr;
    QWidget* page_3 = nullptr;
    QVBoxLayout* vboxLayout4 = nullptr;
    QLabel* reconnStatusLabel = nullptr;
    QHBoxLayout* hboxLayout2 = nullptr;
    QSpacerItem* spacerItem5 = nullptr;
    QPushButton* cancelReconnButton = nullptr;
    QSpacerItem* spacerItem6 = nullptr;
    QSpacerItem* spacerItem7 = nullptr;
    QHBoxLayout* hboxLayout3 = nullptr;
    QSpacerItem* spacerItem8 = nullptr;
    QPushButton* accountSettingsButton = nullptr;  // on `page`, under the login button's row
};
