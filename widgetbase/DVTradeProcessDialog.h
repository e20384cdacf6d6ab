#pragma once
// One line of text shown while a trade request runs. GUI thread only.

#include <QDialog>
#include <QGridLayout>
#include <QLabel>

class DVTradeProcessDialog final : public QDialog
{
    Q_OBJECT

public:
    DVTradeProcessDialog(const QString& text, QWidget* parent) : QDialog(parent)
    {
        auto* layout = new QGridLayout(this);
        layout->addWidget(new QLabel(text, this), 0, 0);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};
